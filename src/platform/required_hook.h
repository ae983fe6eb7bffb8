#pragma once

#include <concepts>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qmx {

template <typename Signature>
class RequiredHook;

// A hook of a context struct that its owner calls without asking whether it is there. It has no
// empty state: a struct holding one cannot be built without it, so a hook left out is a
// compile error rather than a call of an empty function at run time.
template <typename Result, typename... Args>
class RequiredHook<Result(Args...)> {
public:
    template <typename Callable>
        requires(!std::same_as<std::remove_cvref_t<Callable>, RequiredHook>
                 && std::is_invocable_r_v<Result, Callable&, Args...>)
    RequiredHook(Callable&& call) : m_call(std::forward<Callable>(call))
    {
        if (!m_call)
            throw std::invalid_argument("a required hook was given an empty function");
    }

    Result operator()(Args... args) const { return m_call(std::forward<Args>(args)...); }

private:
    std::function<Result(Args...)> m_call;
};

}  // namespace qmx
