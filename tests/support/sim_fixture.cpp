#include "tests/support/sim_fixture.h"

#include <algorithm>

#include "framework/LM_Phapi.h"
#include "tests/support/test_algorithm.h"

namespace test {

SimBoard::SimBoard() {
    TestAlgorithmReset();
    SetActiveSockets(0x0F);
}

SimBoard::~SimBoard() { loader.unload(); }

void SimBoard::Load() { loader.load(); }

void SimBoard::LoadBare() {
    SetAlgoCreateMode(AlgoCreateMode::Fail);
    loader.load();
}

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
