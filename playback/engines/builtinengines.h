#pragma once

// Registers the engines built into the program with the player registry, leaving alone any type
// that already has an engine (a test's fake, for example). PlayerManager::shared() calls it before
// it creates the controller, so the program's controller always finds its real engines. Each is a
// module of its own, loaded on the first play through it (ModuleEngine).
void registerBuiltInEngines();
