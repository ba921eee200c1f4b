#include "platform/MessagePump.h"

#include <utility>

namespace {
std::function<void()> g_hook;
}

void MessagePump::ProcessMessages() {
    // A copy, so that a hook may replace itself while it runs.
    if (!g_hook) return;
    const std::function<void()> hook = g_hook;
    hook();
}

std::function<void()> MessagePump::SetHook(std::function<void()> hook) {
    return std::exchange(g_hook, std::move(hook));
}
