#pragma once

#include <QApplication>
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

}  // namespace qmx::test
