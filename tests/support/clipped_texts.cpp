/*
 * Finds labels whose text cannot be read in a laid-out window. It first gathers the labels that
 * would show and have text, then measures each against the space its text needs and against the
 * window's bounds, and last compares them in pairs. Positions are mapped to window coordinates,
 * because labels in different containers have different origins.
 */
#include "support/clipped_texts.h"

#include <QLabel>

namespace qmx::test {
namespace {

QRect inWindow(const QWidget& window, const QLabel& label)
{
    return QRect(label.mapTo(&window, QPoint(0, 0)), label.size());
}

QString nameOf(const QLabel& label)
{
    return label.objectName().isEmpty() ? QStringLiteral("label \"%1\"").arg(label.text().left(30)) : label.objectName();
}

}  // namespace

QStringList clippedTexts(const QWidget& window)
{
    QList<const QLabel*> labels;
    // isVisibleTo() asks whether the label would show if the window did, so a window that is
    // itself hidden can be checked.
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisibleTo(&window) && !label->text().isEmpty())
            labels.append(label);
    QStringList problems;
    for (const QLabel* label : labels) {
        const QString name = nameOf(*label);
        if (label->wordWrap()) {
            // The height wrapped text needs depends on the width the layout gave the label, which
            // sizeHint() does not take into account.
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed)
                problems << QStringLiteral("%1: %2 pixels high for %3 of wrapped text")
                                .arg(name).arg(label->height()).arg(needed);
        } else if (label->width() < label->sizeHint().width() || label->height() < label->sizeHint().height()) {
            // A label "title" of 40x16 with a size hint of 55x16 gives "title: 40x16 for a text of
            // 55x16".
            problems << QStringLiteral("%1: %2x%3 for a text of %4x%5")
                            .arg(name).arg(label->width()).arg(label->height())
                            .arg(label->sizeHint().width()).arg(label->sizeHint().height());
        }
        if (!window.rect().contains(inWindow(window, *label)))
            problems << QStringLiteral("%1: reaches out of the window").arg(name);
    }
    // Starting j after i reports an overlapping pair once.
    for (int i = 0; i < labels.size(); ++i)
        for (int j = i + 1; j < labels.size(); ++j)
            if (inWindow(window, *labels[i]).intersects(inWindow(window, *labels[j])))
                problems << QStringLiteral("%1: overlaps %2").arg(nameOf(*labels[i]), nameOf(*labels[j]));
    return problems;
}

}  // namespace qmx::test
