#pragma once

// The dashboard screen in a real window, talking to a scripted service.

#include "backend/database_connect.h"
#include "components/consultaOperadores.h"
#include "fake_service.h"
#include "support/client_settings.h"
#include "theme_locale/app_theme.h"
#include "ui/alert_dialog.h"
#include "ui/flat_text_button.h"
#include "ui/widget_test_support.h"

#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

class ScreenFixture {
 public:
  static constexpr int kWaitMs = 15000;

  ScreenFixture() : service(std::make_unique<FakeService>()) {
    AppTheme::initialize()->clear();
    DatabaseProvider::setSettings(
        clientSettingsFor(service->server(), std::chrono::seconds(2), std::chrono::seconds(3)));
    service->answer("comboSucursales",
                    FakeService::branches({{" 7 ", " Centro "}, {"9", "Norte"}}));
    service->answer("consultaMetas", FakeService::goals(1500, 3000, 4500));
    service->answer("consultaPuntos", FakeService::points({{"Ana", 150, 60}, {" Luis ", 20, 10}}));
  }

  ~ScreenFixture() {
    // Let answers still on their way land before the server goes.
    if (screen) (void)QTest::qWaitFor([this] { return !screen->state().consultando; }, kWaitMs);
    window.reset();
    widgettest::flushDeletions();
  }

  // Opens the window with a new screen and waits for its main view.
  void open(QSize size = {1100, 700}, bool waitForPoints = true,
            std::chrono::milliseconds refreshPeriod = std::chrono::hours(1)) {
    window = widgettest::makeWindow(size);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new consultaOperadores(std::make_unique<consultaOperadoresState>(refreshPeriod));
    layout->addWidget(screen);
    widgettest::showAndActivate(*window);
    if (waitForPoints) waitIdle();
  }

  // Until no request is in flight and the last answer is on screen.
  bool waitIdle() {
    const bool idle = QTest::qWaitFor(
        [this] { return !screen->state().cargando && !screen->state().consultando; }, kWaitMs);
    QCoreApplication::processEvents();
    return idle;
  }

  QList<ui::AlertDialog*> alerts() const {
    QList<ui::AlertDialog*> open;
    for (auto* alert : window->findChildren<ui::AlertDialog*>()) {
      if (alert->isOpen()) open.append(alert);
    }
    return open;
  }

  void click(QWidget& widget) { widgettest::clickAt(*window, widgettest::centreInWindow(widget)); }
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    widgettest::pressKey(*window, key, modifiers);
  }

  std::unique_ptr<FakeService> service;
  std::unique_ptr<QWidget> window;
  consultaOperadores* screen = nullptr;
};
