// What the stand-in power-up does until the engine's own is on this branch.
#pragma once

#include <functional>

class StdNand;

namespace test {
extern std::function<void(StdNand&)> g_pending_power_up;
}  // namespace test
