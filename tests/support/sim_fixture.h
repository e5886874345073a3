// A simulated board with the module loaded: kernel, bus, host and loader, freshly for every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/board.h"
#include "sim/controller.h"
#include "sim/host.h"
#include "sim/kernel.h"
#include "sim/loader.h"

namespace test {

class SimBoard : public ::testing::Test {
protected:
    SimBoard();
    ~SimBoard() override;

    // Loads the module afresh (its static initialisation runs again).
    void Load();
    // Loads and hands the host over; answers the algorithm (null when none was built).
    VXAlgorithm* LoadAndHandOver();
    // Sets the controller's active socket mask (socket control register bits 12-15).
    void SetActiveSockets(u8 mask);
    // Whether an event-log line equals `text`.
    bool Logged(const std::string& text) const;
    std::string Trace() const { return kernel.trace_text(); }

    sim::Kernel kernel;
    sim::Board board{kernel};
    sim::Host host{board};
    sim::Loader loader{kernel};
};

// Expects `stmt` to raise `code` through the host; yields the error for further checks.
#define EXPECT_HOST_ERROR(stmt, expected_code)                                          \
    [&]() -> sim::HostError {                                                           \
        try {                                                                           \
            stmt;                                                                       \
        } catch (const sim::HostError& raised_) {                                       \
            EXPECT_EQ(raised_.code, static_cast<u32>(expected_code)) << raised_.what(); \
            return raised_;                                                             \
        }                                                                               \
        ADD_FAILURE() << "no error raised by " #stmt;                                   \
        return sim::HostError(0, 0, "", "");                                            \
    }()

}  // namespace test
