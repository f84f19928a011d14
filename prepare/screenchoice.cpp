/*
 * Builds the list of targets to choose from: connected screens first, then fixed projector sizes,
 * each with a label to show and an argument to pass on.
 */
#include "screenchoice.h"

#include "sizetext.h"

#include <QGuiApplication>
#include <QScreen>

QList<ScreenChoice::Entry> ScreenChoice::entries(const QScreen *first)
{
    QList<QScreen *> screens = QGuiApplication::screens();
    // A null screen, or one no longer connected, is not found, so the order stays and no label
    // says "this screen".
    if (screens.removeOne(const_cast<QScreen *>(first)))
        screens.prepend(const_cast<QScreen *>(first));
    QList<Entry> entries;
    for (const QScreen *screen : std::as_const(screens)) {
        const QString size = sizeText(screen->size());
        const QString label = screen == first ? QString("%1, %2 (this screen)") : QString("%1, %2");
        // Both texts go in at once, so a "%2" within a screen's name is not replaced.
        entries.append({label.arg(screen->name(), size), screen->name()});
    }
    for (const QSize &resolution : projectorResolutions()) {
        const QString size = sizeText(resolution);
        entries.append({QString("A projector of %1").arg(size), size});
    }
    return entries;
}

QList<QSize> ScreenChoice::projectorResolutions()
{
    // XGA and WXGA in classrooms, HD, Full HD and WUXGA in halls, 4K on the newest; smallest
    // first.
    return {QSize(1024, 768),  QSize(1280, 720),  QSize(1280, 800),
            QSize(1920, 1080), QSize(1920, 1200), QSize(3840, 2160)};
}
