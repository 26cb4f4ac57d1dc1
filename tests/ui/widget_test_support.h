#pragma once

#include <QObject>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// Helpers shared by the widget tests: a real top-level window, input routed
// through that window as the platform would deliver it, and screenshots.
namespace widgettest {

// A top-level window of the given size, to fill and then show.
std::unique_ptr<QWidget> makeWindow(const QSize& size = {800, 600});
void showAndActivate(QWidget& window);

// A left click at `pos` of the window, delivered to whatever widget is there.
void clickAt(QWidget& window, const QPoint& pos);
// The centre of `widget` in its top-level window's coordinates.
QPoint centreInWindow(const QWidget& widget);
QPoint inWindow(const QWidget& widget, const QPoint& pos);
// A key press and release delivered to the window's focus widget.
void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Runs pending deferred deletions (widgets that delete themselves once closed).
void flushDeletions();

// The smallest rectangle of `widget`'s pixels holding every pixel painted
// exactly `color`, in the widget's coordinates; empty when there is none.
QRect colorBounds(QWidget& widget, const QColor& color);

// Saves `widget.grab()` as <name>.png in $LUMEDRA_SCREENSHOT_DIR when that is set.
void saveScreenshot(QWidget& widget, const QString& name);

// Test classes register themselves; the test program runs each in turn.
using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<TestFactory>& registeredTests();

template <typename Test>
struct Registration {
  Registration() { registeredTests().push_back([] { return std::make_unique<Test>(); }); }
};

}  // namespace widgettest
