// The engine `serve` drives, over the simulated board bound at run time, as
// the API's method tests meet it: the board reset and opened around each test,
// its reports kept out of the test's output, and a method called as a client
// would call it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "cli/ServeEngine.h"
#include "remote/ApiMethods.h"
#include "tests/daq/DaqTestSupport.h"

class ServeEngineTest : public ::testing::Test {
protected:
    // `rawFileName` names the test's own raw section file in the temporary folder.
    explicit ServeEngineTest(const char* rawFileName, ScanSettings settings = ScanSettings{})
        : engine{instrument, std::move(settings), (std::filesystem::temp_directory_path() / rawFileName).string(),
                 quiet}
    {
    }
    void SetUp() override
    {
        UseSimulatedBoard();
        ASSERT_EQ(sim.Reset(nullptr), 0);
        ASSERT_TRUE(instrument.LabIO.Open());
    }
    void TearDown() override
    {
        engine.Shutdown();
        instrument.LabIO.Close();
        sim.Reset(nullptr);
    }

    Json Call(const char* method, const Json& params = Json::object())
    {
        return CallEngineMethod(engine, method, params).Result;
    }
    // The error a refused call gives.
    ApiFailure Refusal(const char* method, const Json& params)
    {
        try {
            CallEngineMethod(engine, method, params);
        } catch (const ApiFailureError& refused) {
            return refused.Failure;
        }
        ADD_FAILURE() << method << " " << params.dump() << " was not refused";
        return {};
    }

    SimBoardControl& sim = SimBoardControl::Get();
    RecordedReports reports; // what the board says stays out of the test's output
    BatchInstrument instrument{RecordingSink(reports)};
    ScanObserver quiet;
    ServeEngine engine;
};
