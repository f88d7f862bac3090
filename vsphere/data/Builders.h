#pragma once
// One-call constructors of the property collector's request objects. Each takes over the
// objects it is given.
#include <string>
#include <vector>

#include "vsphere/data/DataObject.h"

namespace vim25 {

namespace SelectionSpec {
TDataObject CreateEx(const std::string& AName);
}

namespace TraversalSpec {
// name, skip and selectSet stay unset.
TDataObject CreateEx2(const std::string& AType, const std::string& APath);
TDataObject CreateEx3(const std::string& AType, const std::string& APath,
                      std::vector<TDataObject> ASelectSet);
}  // namespace TraversalSpec

namespace ObjectSpec {
TDataObject CreateEx3(TManagedObjectReference AObj, bool ASkip, std::vector<TDataObject> ASelectSet);
}

namespace PropertyFilterSpec {
TDataObject CreateEx2(std::vector<TDataObject> APropSet, std::vector<TDataObject> AObjectSet);
}

namespace PropertySpec {
TDataObject CreateEx3(const std::string& AType, bool AAll, const std::vector<std::string>& APathSet);
}

namespace RetrieveOptions {
TDataObject CreateEx2(int AmaxObjects, bool AmaxObjects_Specified);
}

namespace ManagedObjectReference {
TManagedObjectReference CreateEx(const std::string& AText, const std::string& AType);
TManagedObjectReference CreateCopy(const TManagedObjectReference& ARef);
}  // namespace ManagedObjectReference

}  // namespace vim25
