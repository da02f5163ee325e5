/*
 * Keeps the parts of the bus that need no template: adding, removing and triggering listeners
 * without arguments, the count over the argument counts, and the two error lines the templates
 * write. A typed or untyped dispatch that catches a listener's exception calls the logging from
 * inside its catch block, while that exception is still current.
 */
#include "core/AppEventMgr.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>

#include "platform/Format.h"
#include "platform/Log.h"

namespace AppEntry {

namespace detail {

std::string TypeName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a malloc'ed buffer, or null on failure, when the raw name is used
  // instead. The text is copied before the buffer is freed, and freeing null does nothing.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  static constexpr std::string_view kLongString =
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  // The search resumes at the replaced spot; "std::string" does not contain the long spelling, so
  // the loop ends.
  for (size_t at = name.find(kLongString); at != std::string::npos; at = name.find(kLongString, at))
    name.replace(at, kLongString.size(), "std::string");
  return name;
}

void LogListenerError() noexcept {
  try {
    std::string error;
    try {
      // Raises the current exception again so that the handlers below can sort it by type. With no
      // exception in flight this would terminate the program.
      throw;
    } catch (const std::exception& e) {
      error = TypeName(typeid(e)) + ": " + e.what();
    } catch (const char* text) {
      error = std::string("const char*: ") + (text ? text : "");
    } catch (const std::string& text) {
      error = "std::string: " + text;
    } catch (...) {
      // Any other thrown type, such as an int, has no text to show, so its type name is logged.
      const std::type_info* type = abi::__cxa_current_exception_type();
      error = type ? TypeName(*type) : "unknown error";
    }
    platform::Log::Error(platform::Format("GameEventMgr.TriggerEvent Error:{0}", error));
  } catch (...) {
    // Out of memory while describing the error: the dispatch still goes on.
  }
}

void LogRefusedListener(AppEventType id, const std::string& listTypes, const std::string& listenerTypes) {
  platform::Log::Error(platform::Format(
      "AppEventMgr.AddEvent: event {0} has listeners of ({1}); a listener of ({2}) was refused",
      static_cast<int32_t>(id), listTypes, listenerTypes));
}

}  // namespace detail

void AppEventMgr::AddEvent(AppEventType evtName, EventListener<> evt) {
  _eventMap0[evtName].Add(std::move(evt));
}

void AppEventMgr::RemoveEvent(AppEventType evtName, const EventListener<>& evt) {
  if (evt.IsAbsent()) return;
  auto it = _eventMap0.find(evtName);
  if (it != _eventMap0.end()) it->second.Remove(evt);
}

std::size_t AppEventMgr::ListenerCount(AppEventType evtName) const {
  std::size_t n = 0;
  if (auto it = _eventMap0.find(evtName); it != _eventMap0.end()) n += it->second.Size();
  // One id can have lists in several maps: two listeners without arguments and one taking a string
  // count as 3.
  for (const TypedMap* map : {&_eventMap1, &_eventMap2, &_eventMap3})
    if (auto it = map->find(evtName); it != map->end()) n += it->second->Size();
  return n;
}

void AppEventMgr::TriggerEvent(AppEventType evtName) {
  auto it = _eventMap0.find(evtName);
  if (it != _eventMap0.end() && !it->second.Empty()) it->second.Dispatch();
}

}  // namespace AppEntry
