#pragma once

#include <QUrl>

class QQmlEngine;

// Makes the QML module "Pellarin" known to every QML engine of the process: its C++ types and
// every QML file of its resources, by file name; installs the program's texts for the system's
// language too (installTranslations()). Call once before the first engine loads anything of it;
// later calls do nothing.
void registerPellarinViews();

// The same, for code that holds its engine at hand, and the engine's own preparation: Qt's file
// dialog in it writes sizes in the listener's units (FileDialogRows).
void preparePellarinEngine(QQmlEngine &engine);

// The main view's root item: "qrc:/qt/qml/Pellarin/qml/MainView.qml". It needs its model as the
// required property "viewModel" (see app/views/CMakeLists.txt).
QUrl mainViewUrl();
