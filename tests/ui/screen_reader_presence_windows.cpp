#include "screen_reader_presence.h"

#include <QWidget>

#include <windows.h>

namespace widgettest {

namespace {
// UiaRootObjectId of uiautomationcoreapi.h: the object id with which UI
// Automation clients ask a window for its provider.
constexpr LPARAM kUiaRootObjectId = -25;
}  // namespace

void announceScreenReader() {
  QWidget window;
  window.show();
  SendMessageW(reinterpret_cast<HWND>(window.winId()), WM_GETOBJECT, 0, kUiaRootObjectId);
}

}  // namespace widgettest
