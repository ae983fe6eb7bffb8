#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace qmx::test {

// Answers the next dialog of that type once it is shown modally, as a user would. A dialog
// that never comes is a failure, not a hang: the wait ends after a generous bound.
template <typename Dialog>
void answerNextDialog(std::function<void(Dialog&)> answer)
{
    constexpr int kPollMs = 10;
    constexpr int kGiveUpPolls = 6000;
    auto* timer = new QTimer(qApp);
    auto polls = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, answer = std::move(answer)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog && ++*polls < kGiveUpPolls)
            return;
        timer->stop();
        timer->deleteLater();
        if (!dialog) {
            ADD_FAILURE() << "no " << Dialog::staticMetaObject.className() << " was shown";
            return;
        }
        answer(*dialog);
    });
    timer->start(kPollMs);
}

// Sees every dialog of that type as it is shown, however briefly: a window that closes itself
// before a poll could see it (a download done at once) is still seen.
template <typename Dialog>
class ShownDialogs : public QObject {
public:
    explicit ShownDialogs(std::function<void(Dialog&)> seen) : m_seen(std::move(seen)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<Dialog*>(watched))
                m_seen(*dialog);
        return false;
    }

private:
    std::function<void(Dialog&)> m_seen;
};

}  // namespace qmx::test
