// The C entry points of the NI-DAQmx library that the program binds at run time,
// declared here from the library's documented C prototypes (no vendor header is used).
// The list is an X-macro so that the binder, its name table and the simulated board
// all work from one declaration and cannot drift apart.
#pragma once

#include <cstdint>

using int8 = std::int8_t;
using uInt8 = std::uint8_t;
using int16 = std::int16_t;
using uInt16 = std::uint16_t;
using int32 = std::int32_t;
using uInt32 = std::uint32_t;
using uInt64 = std::uint64_t;
using float64 = double;
using bool32 = std::uint32_t;
using TaskHandle = void*;

// Library constants the program passes.
inline constexpr int32 DAQmx_Val_Volts = 10348;
inline constexpr int32 DAQmx_Val_Diff = 10106;
inline constexpr int32 DAQmx_Val_PseudoDiff = 12529;
inline constexpr int32 DAQmx_Val_NRSE = 10078;
inline constexpr int32 DAQmx_Val_RSE = 10083;
inline constexpr int32 DAQmx_Val_Rising = 10280;
inline constexpr int32 DAQmx_Val_Falling = 10171;
inline constexpr int32 DAQmx_Val_ContSamps = 10123;
inline constexpr int32 DAQmx_Val_FiniteSamps = 10178;
inline constexpr int32 DAQmx_Val_AllowRegen = 10097;
inline constexpr int32 DAQmx_Val_DoNotAllowRegen = 10158;
inline constexpr int32 DAQmx_Val_FirstSample = 10424;
inline constexpr int32 DAQmx_Val_CurrWritePos = 10430;
inline constexpr int32 DAQmx_Val_GroupByChannel = 0;
inline constexpr int32 DAQmx_Val_GroupByScanNumber = 1;
inline constexpr int32 DAQmx_Val_ChanPerLine = 0;
inline constexpr int32 DAQmx_Val_ChanForAllLines = 1;
inline constexpr int32 DAQmx_Val_Auto = -1;

// X(name, (parameter list)) for every entry point, in binding order.
#define KESTRAVA_NIDAQMX_ENTRY_POINTS(X)                                                                               \
    X(DAQmxLoadTask, (const char taskName[], TaskHandle* taskHandle))                                                  \
    X(DAQmxCreateTask, (const char taskName[], TaskHandle* taskHandle))                                                \
    X(DAQmxSelfCal, (const char deviceName[]))                                                                         \
    X(DAQmxGetAIDevScalingCoeff,                                                                                       \
      (TaskHandle taskHandle, const char channel[], float64* data, uInt32 arraySizeInElements))                        \
    X(DAQmxAddGlobalChansToTask, (TaskHandle taskHandle, const char channelNames[]))                                   \
    X(DAQmxStartTask, (TaskHandle taskHandle))                                                                         \
    X(DAQmxStopTask, (TaskHandle taskHandle))                                                                          \
    X(DAQmxClearTask, (TaskHandle taskHandle))                                                                         \
    X(DAQmxWaitUntilTaskDone, (TaskHandle taskHandle, float64 timeToWait))                                             \
    X(DAQmxIsTaskDone, (TaskHandle taskHandle, bool32 * isTaskDone))                                                   \
    X(DAQmxTaskControl, (TaskHandle taskHandle, int32 action))                                                         \
    X(DAQmxGetNthTaskChannel, (TaskHandle taskHandle, uInt32 index, char buffer[], int32 bufferSize))                  \
    X(DAQmxCreateAIVoltageChan,                                                                                        \
      (TaskHandle taskHandle, const char physicalChannel[], const char nameToAssignToChannel[], int32 terminalConfig,  \
       float64 minVal, float64 maxVal, int32 units, const char customScaleName[]))                                     \
    X(DAQmxCreateAOVoltageChan,                                                                                        \
      (TaskHandle taskHandle, const char physicalChannel[], const char nameToAssignToChannel[], float64 minVal,        \
       float64 maxVal, int32 units, const char customScaleName[]))                                                     \
    X(DAQmxCreateDIChan,                                                                                               \
      (TaskHandle taskHandle, const char lines[], const char nameToAssignToLines[], int32 lineGrouping))               \
    X(DAQmxCreateDOChan,                                                                                               \
      (TaskHandle taskHandle, const char lines[], const char nameToAssignToLines[], int32 lineGrouping))               \
    X(DAQmxCreateCIFreqChan, (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[],         \
                              float64 minVal, float64 maxVal, int32 units, int32 edge, int32 measMethod,               \
                              float64 measTime, uInt32 divisor, const char customScaleName[]))                         \
    X(DAQmxCreateCIPeriodChan, (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[],       \
                                float64 minVal, float64 maxVal, int32 units, int32 edge, int32 measMethod,             \
                                float64 measTime, uInt32 divisor, const char customScaleName[]))                       \
    X(DAQmxCreateCICountEdgesChan, (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[],   \
                                    int32 edge, uInt32 initialCount, int32 countDirection))                            \
    X(DAQmxCreateCIPulseWidthChan,                                                                                     \
      (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[], float64 minVal,                \
       float64 maxVal, int32 units, int32 startingEdge, const char customScaleName[]))                                 \
    X(DAQmxCreateCISemiPeriodChan, (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[],   \
                                    float64 minVal, float64 maxVal, int32 units, const char customScaleName[]))        \
    X(DAQmxCreateCITwoEdgeSepChan,                                                                                     \
      (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[], float64 minVal,                \
       float64 maxVal, int32 units, int32 firstEdge, int32 secondEdge, const char customScaleName[]))                  \
    X(DAQmxCreateCOPulseChanFreq,                                                                                      \
      (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[], int32 units, int32 idleState,  \
       float64 initialDelay, float64 freq, float64 dutyCycle))                                                         \
    X(DAQmxCreateCOPulseChanTime,                                                                                      \
      (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[], int32 units, int32 idleState,  \
       float64 initialDelay, float64 lowTime, float64 highTime))                                                       \
    X(DAQmxCreateCOPulseChanTicks,                                                                                     \
      (TaskHandle taskHandle, const char counter[], const char nameToAssignToChannel[], const char sourceTerminal[],   \
       int32 idleState, int32 initialDelay, int32 lowTicks, int32 highTicks))                                          \
    X(DAQmxCfgSampClkTiming, (TaskHandle taskHandle, const char source[], float64 rate, int32 activeEdge,              \
                              int32 sampleMode, uInt64 sampsPerChanToAcquire))                                         \
    X(DAQmxSetSampClkSrc, (TaskHandle taskHandle, const char* data))                                                   \
    X(DAQmxCfgHandshakingTiming, (TaskHandle taskHandle, int32 sampleMode, uInt64 sampsPerChanToAcquire))              \
    X(DAQmxCfgChangeDetectionTiming, (TaskHandle taskHandle, const char risingEdgeChan[],                              \
                                      const char fallingEdgeChan[], int32 sampleMode, uInt64 sampsPerChanToAcquire))   \
    X(DAQmxCfgImplicitTiming, (TaskHandle taskHandle, int32 sampleMode, uInt64 sampsPerChanToAcquire))                 \
    X(DAQmxDisableStartTrig, (TaskHandle taskHandle))                                                                  \
    X(DAQmxCfgDigEdgeStartTrig, (TaskHandle taskHandle, const char triggerSource[], int32 triggerEdge))                \
    X(DAQmxCfgAnlgEdgeStartTrig,                                                                                       \
      (TaskHandle taskHandle, const char triggerSource[], int32 triggerSlope, float64 triggerLevel))                   \
    X(DAQmxCfgAnlgWindowStartTrig,                                                                                     \
      (TaskHandle taskHandle, const char triggerSource[], int32 triggerWhen, float64 windowTop, float64 windowBottom)) \
    X(DAQmxDisableRefTrig, (TaskHandle taskHandle))                                                                    \
    X(DAQmxCfgDigEdgeRefTrig,                                                                                          \
      (TaskHandle taskHandle, const char triggerSource[], int32 triggerEdge, uInt32 pretriggerSamples))                \
    X(DAQmxCfgAnlgEdgeRefTrig, (TaskHandle taskHandle, const char triggerSource[], int32 triggerSlope,                 \
                                float64 triggerLevel, uInt32 pretriggerSamples))                                       \
    X(DAQmxCfgAnlgWindowRefTrig, (TaskHandle taskHandle, const char triggerSource[], int32 triggerWhen,                \
                                  float64 windowTop, float64 windowBottom, uInt32 pretriggerSamples))                  \
    X(DAQmxDisableAdvTrig, (TaskHandle taskHandle))                                                                    \
    X(DAQmxCfgDigEdgeAdvTrig, (TaskHandle taskHandle, const char triggerSource[], int32 triggerEdge))                  \
    X(DAQmxSendSoftwareTrigger, (TaskHandle taskHandle, int32 triggerID))                                              \
    X(DAQmxReadAnalogF64, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,             \
                           float64 readArray[], uInt32 arraySizeInSamps, int32 * sampsPerChanRead, bool32 * reserved)) \
    X(DAQmxReadAnalogScalarF64, (TaskHandle taskHandle, float64 timeout, float64 * value, bool32 * reserved))          \
    X(DAQmxReadBinaryI16, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,             \
                           int16 readArray[], uInt32 arraySizeInSamps, int32 * sampsPerChanRead, bool32 * reserved))   \
    X(DAQmxReadBinaryU16, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,             \
                           uInt16 readArray[], uInt32 arraySizeInSamps, int32 * sampsPerChanRead, bool32 * reserved))  \
    X(DAQmxReadDigitalU8, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,             \
                           uInt8 readArray[], uInt32 arraySizeInSamps, int32 * sampsPerChanRead, bool32 * reserved))   \
    X(DAQmxReadDigitalU32, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode,            \
                            uInt32 readArray[], uInt32 arraySizeInSamps, int32 * sampsPerChanRead, bool32 * reserved)) \
    X(DAQmxReadDigitalScalarU32, (TaskHandle taskHandle, float64 timeout, uInt32 * value, bool32 * reserved))          \
    X(DAQmxReadDigitalLines,                                                                                           \
      (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, bool32 fillMode, uInt8 readArray[],              \
       uInt32 arraySizeInBytes, int32 * sampsPerChanRead, int32 * numBytesPerSamp, bool32 * reserved))                 \
    X(DAQmxReadCounterF64, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, float64 readArray[],        \
                            uInt32 arraySizeInSamps, int32 * sampsPerChanRead, bool32 * reserved))                     \
    X(DAQmxReadCounterU32, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, uInt32 readArray[],         \
                            uInt32 arraySizeInSamps, int32 * sampsPerChanRead, bool32 * reserved))                     \
    X(DAQmxReadCounterScalarF64, (TaskHandle taskHandle, float64 timeout, float64 * value, bool32 * reserved))         \
    X(DAQmxReadCounterScalarU32, (TaskHandle taskHandle, float64 timeout, uInt32 * value, bool32 * reserved))          \
    X(DAQmxReadRaw, (TaskHandle taskHandle, int32 numSampsPerChan, float64 timeout, void* readArray,                   \
                     uInt32 arraySizeInBytes, int32* sampsRead, int32* numBytesPerSamp, bool32* reserved))             \
    X(DAQmxGetNthTaskReadChannel, (TaskHandle taskHandle, uInt32 index, char buffer[], int32 bufferSize))              \
    X(DAQmxWriteAnalogF64,                                                                                             \
      (TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,             \
       const float64 writeArray[], int32* sampsPerChanWritten, bool32* reserved))                                      \
    X(DAQmxWriteAnalogScalarF64,                                                                                       \
      (TaskHandle taskHandle, bool32 autoStart, float64 timeout, float64 value, bool32 * reserved))                    \
    X(DAQmxWriteBinaryI16,                                                                                             \
      (TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,             \
       const int16 writeArray[], int32* sampsPerChanWritten, bool32* reserved))                                        \
    X(DAQmxWriteBinaryU16,                                                                                             \
      (TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,             \
       const uInt16 writeArray[], int32* sampsPerChanWritten, bool32* reserved))                                       \
    X(DAQmxWriteDigitalU8,                                                                                             \
      (TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,             \
       const uInt8 writeArray[], int32* sampsPerChanWritten, bool32* reserved))                                        \
    X(DAQmxWriteDigitalU32,                                                                                            \
      (TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,             \
       const uInt32 writeArray[], int32* sampsPerChanWritten, bool32* reserved))                                       \
    X(DAQmxWriteDigitalScalarU32,                                                                                      \
      (TaskHandle taskHandle, bool32 autoStart, float64 timeout, uInt32 value, bool32 * reserved))                     \
    X(DAQmxWriteDigitalLines,                                                                                          \
      (TaskHandle taskHandle, int32 numSampsPerChan, bool32 autoStart, float64 timeout, bool32 dataLayout,             \
       const uInt8 writeArray[], int32* sampsPerChanWritten, bool32* reserved))                                        \
    X(DAQmxWriteRaw, (TaskHandle taskHandle, int32 numSamps, bool32 autoStart, float64 timeout,                        \
                      const void* writeArray, int32* sampsPerChanWritten, bool32* reserved))                           \
    X(DAQmxExportSignal, (TaskHandle taskHandle, int32 signalID, const char outputTerminal[]))                         \
    X(DAQmxCfgInputBuffer, (TaskHandle taskHandle, uInt32 numSampsPerChan))                                            \
    X(DAQmxCfgOutputBuffer, (TaskHandle taskHandle, uInt32 numSampsPerChan))                                           \
    X(DAQmxConnectTerms, (const char sourceTerminal[], const char destinationTerminal[], int32 signalModifiers))       \
    X(DAQmxDisconnectTerms, (const char sourceTerminal[], const char destinationTerminal[]))                           \
    X(DAQmxTristateOutputTerm, (const char outputTerminal[]))                                                          \
    X(DAQmxResetDevice, (const char deviceName[]))                                                                     \
    X(DAQmxGetErrorString, (int32 errorCode, char errorString[], uInt32 bufferSize))                                   \
    X(DAQmxGetExtendedErrorInfo, (char errorString[], uInt32 bufferSize))                                              \
    X(DAQmxGetAIResolutionUnits, (TaskHandle taskHandle, const char channel[], int32* data))                           \
    X(DAQmxGetAIResolution, (TaskHandle taskHandle, const char channel[], float64* data))                              \
    X(DAQmxGetAOResolutionUnits, (TaskHandle taskHandle, const char channel[], int32* data))                           \
    X(DAQmxGetAOResolution, (TaskHandle taskHandle, const char channel[], float64* data))                              \
    X(DAQmxGetAIRngHigh, (TaskHandle taskHandle, const char channel[], float64* data))                                 \
    X(DAQmxSetAIRngHigh, (TaskHandle taskHandle, const char channel[], float64 data))                                  \
    X(DAQmxResetAIRngHigh, (TaskHandle taskHandle, const char channel[]))                                              \
    X(DAQmxGetAIRngLow, (TaskHandle taskHandle, const char channel[], float64* data))                                  \
    X(DAQmxSetAIRngLow, (TaskHandle taskHandle, const char channel[], float64 data))                                   \
    X(DAQmxResetAIRngLow, (TaskHandle taskHandle, const char channel[]))                                               \
    X(DAQmxGetAIMax, (TaskHandle taskHandle, const char channel[], float64* data))                                     \
    X(DAQmxSetAIMax, (TaskHandle taskHandle, const char channel[], float64 data))                                      \
    X(DAQmxResetAIMax, (TaskHandle taskHandle, const char channel[]))                                                  \
    X(DAQmxGetAIMin, (TaskHandle taskHandle, const char channel[], float64* data))                                     \
    X(DAQmxSetAIMin, (TaskHandle taskHandle, const char channel[], float64 data))                                      \
    X(DAQmxResetAIMin, (TaskHandle taskHandle, const char channel[]))                                                  \
    X(DAQmxGetAIGain, (TaskHandle taskHandle, const char channel[], float64* data))                                    \
    X(DAQmxSetAIGain, (TaskHandle taskHandle, const char channel[], float64 data))                                     \
    X(DAQmxResetAIGain, (TaskHandle taskHandle, const char channel[]))                                                 \
    X(DAQmxGetAOMax, (TaskHandle taskHandle, const char channel[], float64* data))                                     \
    X(DAQmxSetAOMax, (TaskHandle taskHandle, const char channel[], float64 data))                                      \
    X(DAQmxResetAOMax, (TaskHandle taskHandle, const char channel[]))                                                  \
    X(DAQmxGetAOMin, (TaskHandle taskHandle, const char channel[], float64* data))                                     \
    X(DAQmxSetAOMin, (TaskHandle taskHandle, const char channel[], float64 data))                                      \
    X(DAQmxResetAOMin, (TaskHandle taskHandle, const char channel[]))                                                  \
    X(DAQmxGetAODACRngHigh, (TaskHandle taskHandle, const char channel[], float64* data))                              \
    X(DAQmxSetAODACRngHigh, (TaskHandle taskHandle, const char channel[], float64 data))                               \
    X(DAQmxResetAODACRngHigh, (TaskHandle taskHandle, const char channel[]))                                           \
    X(DAQmxGetAODACRngLow, (TaskHandle taskHandle, const char channel[], float64* data))                               \
    X(DAQmxSetAODACRngLow, (TaskHandle taskHandle, const char channel[], float64 data))                                \
    X(DAQmxResetAODACRngLow, (TaskHandle taskHandle, const char channel[]))                                            \
    X(DAQmxGetReadReadAllAvailSamp, (TaskHandle taskHandle, bool32 * data))                                            \
    X(DAQmxSetReadReadAllAvailSamp, (TaskHandle taskHandle, bool32 data))                                              \
    X(DAQmxGetDevProductType, (const char device[], char* data, uInt32 bufferSize))                                    \
    X(DAQmxGetDevTerminals, (const char device[], char* data, uInt32 bufferSize))                                      \
    X(DAQmxGetSampClkRate, (TaskHandle taskHandle, float64 * data))                                                    \
    X(DAQmxGetSysDevNames, (char* data, uInt32 bufferSize))                                                            \
    X(DAQmxGetWriteOffset, (TaskHandle taskHandle, int32 * data))                                                      \
    X(DAQmxSetWriteOffset, (TaskHandle taskHandle, int32 data))                                                        \
    X(DAQmxGetWriteRelativeTo, (TaskHandle taskHandle, int32 * data))                                                  \
    X(DAQmxSetWriteRelativeTo, (TaskHandle taskHandle, int32 data))                                                    \
    X(DAQmxGetWriteRegenMode, (TaskHandle taskHandle, int32 * data))                                                   \
    X(DAQmxSetWriteRegenMode, (TaskHandle taskHandle, int32 data))                                                     \
    X(DAQmxGetWriteSpaceAvail, (TaskHandle taskHandle, uInt32 * data))                                                 \
    X(DAQmxGetWriteTotalSampPerChanGenerated, (TaskHandle taskHandle, uInt64 * data))                                  \
    X(DAQmxGetWriteCurrWritePos, (TaskHandle taskHandle, uInt64 * data))

// Function-pointer types, one per entry point: DAQmxCreateTask_t and so on.
#define KESTRAVA_DECLARE_ENTRY_POINT_TYPE(name, params) using name##_t = int32(*) params;
KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_DECLARE_ENTRY_POINT_TYPE)
#undef KESTRAVA_DECLARE_ENTRY_POINT_TYPE

#define KESTRAVA_COUNT_ENTRY_POINT(name, params) +1
inline constexpr int NumNIDAQmxEntryPoints = 0 KESTRAVA_NIDAQMX_ENTRY_POINTS(KESTRAVA_COUNT_ENTRY_POINT);
#undef KESTRAVA_COUNT_ENTRY_POINT
static_assert(NumNIDAQmxEntryPoints == 119, "the binder binds 119 entry points");
