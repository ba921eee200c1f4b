#pragma once
// The one hook through which the archive components let pending window
// messages run. The program wires it to its event loop; by default it does
// nothing, so the components run headless.

#include <functional>

namespace MessagePump {
// Runs the installed hook, if any.
void ProcessMessages();
// Installs a hook (an empty function removes it); returns the previous one.
std::function<void()> SetHook(std::function<void()> hook);

// A hook installed while it lives; the previous one back when it goes.
class ScopedHook {
public:
    explicit ScopedHook(std::function<void()> hook) : previous_(SetHook(std::move(hook))) {}
    ~ScopedHook() { SetHook(std::move(previous_)); }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    std::function<void()> previous_;
};
}  // namespace MessagePump
