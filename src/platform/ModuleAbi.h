#pragma once
// The one table a game-logic module exports: its types, each with its static functions by name,
// with the signature text the launcher checks before it binds one. Plain C layout, so that the
// launcher reads it whatever the module was built with; modules are built with this project's
// compiler and link its framework library, so the functions take the framework's own types.
//
//   static const LauncherModuleFunction kCaller[] = {
//       {"PlaySound", "void(int)", reinterpret_cast<void*>(&GameCSCaller::PlaySound)},
//   };
//   static const LauncherModuleType kTypes[] = {{"GameCSCaller", kCaller, 1}};
//   extern "C" const LauncherModuleTable* LauncherModuleTypes() {
//     static const LauncherModuleTable table{LAUNCHER_MODULE_ABI_VERSION, kTypes, 1};
//     return &table;
//   }
#include <stddef.h>
#include <stdint.h>

#define LAUNCHER_MODULE_ABI_VERSION 1u
#define LAUNCHER_MODULE_TABLE_SYMBOL "LauncherModuleTypes"

#ifdef __cplusplus
extern "C" {
#endif

struct LauncherModuleFunction {
  const char* name;       // the function's name in its type
  const char* signature;  // "result(arguments)", as the bridge's table writes it
  void* address;          // the static function
};

struct LauncherModuleType {
  const char* name;  // the type's full name ("GameCSCaller": no namespace)
  const struct LauncherModuleFunction* functions;
  size_t functionCount;
};

struct LauncherModuleTable {
  uint32_t abiVersion;  // LAUNCHER_MODULE_ABI_VERSION
  const struct LauncherModuleType* types;
  size_t typeCount;
};

typedef const struct LauncherModuleTable* (*LauncherModuleTableFunction)(void);

#ifdef __cplusplus
}
#endif
