// The records of classes and of objects declared at file level.
#pragma once
#include <string>
#include <vector>

#include "cmd/MethodMetadata.h"

namespace cmd {

struct ClassInfo : SymbolInfo {
  std::string superClass;                // empty for a root class
  std::vector<std::string> mixinClasses;  // in import order
  // What the tags of the same names give.
  ClassType classType = ctNormal;
  std::string classLibrary;
  std::string designerClass;
  bool dataAware = false;
  bool dataBindable = false;
  bool ddoHost = false;
  std::string helpTopic;
  std::string compositeClass;
  bool columnBased = false;
  std::string clsid;
  bool noDoc = false;
  bool ddClass = false;
  ComponentType componentType = cmpntNone;
  // Own methods, access methods and methods other files declare for it.
  MethodMap methods;
  bool operator==(const ClassInfo&) const = default;
};

// An object: the fields of a class, `superClass` naming the object's class
// and `methods` those declared inside it; its tag fields keep their defaults.
struct ObjectInfo : ClassInfo {
  bool operator==(const ObjectInfo&) const = default;
};

}  // namespace cmd
