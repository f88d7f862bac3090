/*
 * Fetches inventory objects through the host's property collector and gathers the pages of the
 * answer into one list. RetrieveProperties turns exceptions into an error text,
 * RetrievePropertiesEx repeats a pass that came back with missing properties, and RetrievePass
 * does the calls and the paging. A stop scope set by the caller is polled between calls, so a long
 * retrieval can be abandoned. A lost session found in the answer is passed to HttpSessionClosed,
 * which lowers the connection state.
 */
#include "vsphere/VMWServer.h"

#include <set>

#include "vsphere/data/Builders.h"

namespace {

// A property the host withheld because it no longer knows the session.
bool MissingForLostSession(const TObjectContents& AObjects) {
  for (const TObjectContent& o : AObjects)
    for (const TDataObject& m : o.missingSet) {
      // The fault is nested: the outer object is the localized wrapper, and the fault whose type
      // matters lies in its own "fault" field.
      const TDataObject* localized = m.GetObject("fault");
      const TDataObject* fault = localized ? localized->GetObject("fault") : nullptr;
      if (fault && fault->IsA("NotAuthenticated")) return true;
    }
  return false;
}

bool AnyMissing(const TObjectContents& AObjects) {
  for (const TObjectContent& o : AObjects)
    if (!o.missingSet.empty()) return true;
  return false;
}

}  // namespace

// Scopes form a stack: the constructor remembers the current scope and the destructor puts it
// back. They must end in reverse order of creation, and the server must outlive them.
TVMWServer::TStopScope::TStopScope(TVMWServer& AServer, TStopQueryFnc AQuery)
    : Server(AServer), Outer(AServer.FStopScope), Query(std::move(AQuery)) {
  Server.FStopScope = this;
}

TVMWServer::TStopScope::~TStopScope() { Server.FStopScope = Outer; }

bool TVMWServer::StopNow() {
  if (!FStopScope) return false;
  TStopScope& scope = *FStopScope;
  // A stop is remembered once taken: the query is not asked again and later calls in the same
  // scope keep returning true. Only the innermost scope is consulted.
  if (!scope.Taken && scope.Query && scope.Query()) scope.Taken = true;
  return scope.Taken;
}

TObjectContents TVMWServer::RetrievePass(const std::vector<TDataObject>& SpecSet) {
  if (!FServiceConnection) throw EException("Not connected");
  if (StopNow()) throw EStopped();
  THTTPRIO& port = *FServiceConnection;
  TDataObject request;
  request.Set("_this", ContentRef("propertyCollector"));
  for (const TDataObject& spec : SpecSet) request.Add("specSet", spec);
  TObjectContents result;
  pugi::xml_document doc;
  // Servers before API 4.1 lack the paged call and give the whole result in one answer.
  if (!APIVer41up()) {
    const pugi::xml_node answer = port.CallXml("RetrieveProperties", request, doc);
    return port.Converter().ConvertObjectContents(doc.document_element(), answer, "returnval");
  }
  // No page size is sent: the host pages by its own measure.
  request.Set("options", vim25::RetrieveOptions::CreateEx2(0, false));
  pugi::xml_node answer = port.CallXml("RetrievePropertiesEx", request, doc);
  // Each token is good for one page: a host naming one again, or paging past MaxRetrievePages,
  // would be asked for ever.
  std::set<std::string> tokens;
  for (std::uint32_t pages = 1;; ++pages) {
    const pugi::xml_node returnval = answer.child("returnval");
    if (!returnval) break;
    TRetrieveResult page = port.Converter().ConvertRetrieveResult(doc.document_element(), returnval);
    for (TObjectContent& o : page.objects) result.push_back(std::move(o));
    page.ClearObjects();
    if (page.token.empty()) break;
    if (!tokens.insert(page.token).second)
      throw EVimDataError("Property retrieval stopped: page " + std::to_string(pages) +
                          " of the host's answer names a continuation token it named before");
    // Checked only while a token is still pending, so an answer of exactly MaxRetrievePages pages
    // is accepted.
    if (pages >= MaxRetrievePages)
      throw EVimDataError("Property retrieval stopped: the host's answer goes on past " +
                          std::to_string(MaxRetrievePages) + " pages");
    // A host may page an inventory for as long as it likes; a stop need not wait for the end.
    if (StopNow()) throw EStopped();
    TDataObject next;
    next.Set("_this", ContentRef("propertyCollector"));
    next.SetText("token", page.token);
    // The reset invalidates all nodes of the previous page, so that page has to be converted
    // before this point.
    doc.reset();
    answer = port.CallXml("ContinueRetrievePropertiesEx", next, doc);
  }
  return result;
}

TObjectContents TVMWServer::RetrievePropertiesEx(const std::vector<TDataObject>& SpecSet) {
  TObjectContents result;
  // At most two passes. Missing properties may be a passing condition, so the first pass is thrown
  // away and repeated after a pause; the second is returned even if something is still missing.
  for (int pass = 1; pass <= 2; ++pass) {
    FreeObjectContents(result);
    result = RetrievePass(SpecSet);
    // Without its session the host answers every property as missing: that is no inventory.
    if (MissingForLostSession(result)) {
      FreeObjectContents(result);
      HttpSessionClosed();
      throw ENotAuthenticated("The host no longer knows the session (NotAuthenticated); log in again");
    }
    if (pass == 2 || !AnyMissing(result)) break;
    if (StopNow()) throw EStopped();
    Sleep(MissingSetRetryMs);
  }
  return result;
}

bool TVMWServer::RetrieveProperties(const TDataObject& APropertyFilterSpec, TObjectContents& ObjCont,
                                    std::string& ErrorDesc) {
  // The list is emptied here and again on failure, so false never comes with a partial inventory.
  FreeObjectContents(ObjCont);
  ErrorDesc.clear();
  if (ConnectState < cnsLoggedOn || !FServiceConnection) {
    ErrorDesc = "Not connected";
    return false;
  }
  try {
    ObjCont = RetrievePropertiesEx({APropertyFilterSpec});
    return true;
  } catch (const EStopped& e) {
    FreeObjectContents(ObjCont);
    ErrorDesc = e.what();
    return false;
  } catch (const std::exception& e) {
    FreeObjectContents(ObjCont);
    ErrorDesc = ExceptionText(e);
    return false;
  }
}
