#pragma once
// Starting a thread without the exception std::thread throws when the system
// refuses one: the layer's callers report a failed start instead.
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

// Starts `thread` running `body`. False, with no thread, when the system
// refuses one (no room for its stack, too many threads) or the memory for it.
template <typename Body>
bool startThread(std::thread& thread, Body&& body) {
  try {
    thread = std::thread(std::forward<Body>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace platform
