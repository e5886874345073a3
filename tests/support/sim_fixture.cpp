/*
 * Takes a simulated board through module load, host hand-over and teardown, and lets tests look
 * for whole lines in the host's event log.
 */
#include "tests/support/sim_fixture.h"

#include <algorithm>

#include "framework/LM_Phapi.h"

namespace test {

SimBoard::SimBoard() { SetActiveSockets(0x0F); }

SimBoard::~SimBoard() {
    // Members are destroyed after this body, so the host is still alive here.
    loader.finish(&host);
    loader.unload();
}

void SimBoard::Load() { loader.load(); }

VXAlgorithm* SimBoard::LoadAndHandOver() {
    Load();
    return loader.hand_over(&host);
}

void SimBoard::SetActiveSockets(u8 mask) { host.set_active_sockets(mask); }

bool SimBoard::Logged(const std::string& text) const {
    const auto& log = host.event_log();
    return std::find(log.begin(), log.end(), text) != log.end();
}

}  // namespace test
