// Control functions of the simulated acquisition board, for tests and tools
// that load the board library. They sit beside the library's own entry points
// and are exported under these C names.
//
// Devices are named as in the profile ("Dev1"). Statuses are 0 for success or a
// negative board status whose text DAQmxGetErrorString gives (and
// DAQmxGetExtendedErrorInfo with its detail).
#pragma once

#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

// Drops every task (their handles become invalid), puts every output back to
// 0 V (or the lowest output of a unipolar board) and port 0 to 0, and reloads the
// board from `profile` (a preset name or a profile file path; null or "" reads
// KESTRAVA_SIM_PROFILE). Re-reads KESTRAVA_SIM_CLOCK, KESTRAVA_SIM_SEED,
// KESTRAVA_SIM_FAIL, KESTRAVA_SIM_STOP_AFTER and KESTRAVA_SIM_STAGE_FILE.
// On a bad profile the board shows no devices and the device-list query fails
// with the reason.
int32_t KestravaSim_Reset(const char* profile);

// "real", "virtual" or "virtual:SECONDS" (SECONDS more on every buffered read).
int32_t KestravaSim_SetClock(const char* spec);

// Moves a virtual clock on; refused with the real clock.
int32_t KestravaSim_AdvanceTime(double seconds);

// Simulated seconds since the last reset or clock change.
double KestravaSim_Now(void);

// Held output of an analogue output channel in volts (NaN: no such channel).
double KestravaSim_GetAOVoltage(const char* device, int channel);

// Held pattern of digital port 0 (-1: no such device).
long long KestravaSim_GetDigitalPort(const char* device);

// An edge on a PFI terminal ("PFI0" of the first device, "Dev1/PFI0" or
// "/Dev1/PFI0") at `seconds` of simulated time (negative: now); rising when
// `rising` is non-zero. A task waiting for such an edge starts on it.
int32_t KestravaSim_TriggerEdge(const char* terminal, double seconds, int rising);

// Drives line `line` of every device's port 0, as digital inputs see it, with
// a test pattern: low until `firstEdgeSeconds` of simulated time, then high,
// toggling every `periodSeconds` (0: high from then on); a negative first edge
// leaves the line undriven. KESTRAVA_SIM_AUX=LINE:SECONDS[:PERIOD],... sets
// the same at a reset. Non-zero: no such line or a negative period.
int32_t KestravaSim_SetAuxInput(int line, double firstEdgeSeconds, double periodSeconds);

// Simulated seconds of the first sample of the device's latest clocked output
// stream (NaN: none has left since that stream started).
double KestravaSim_GetOutputStartTime(const char* device);

// The state of port 0 at every sample of clocked digital output, as its
// changes: for change i, the stream (1 for the device's first clocked digital
// start since the reset, 2 for the next, ...), the sample of that stream and
// the port's value from that sample on. Copies at most `capacity` changes
// from the oldest kept and returns how many there are (-1: no such device).
long long KestravaSim_GetPortHistory(const char* device, long long* streams, long long* samples, uint32_t* values,
                                     long long capacity);

// Stage Z in micrometres, taking over from the stage file until the next reset.
void KestravaSim_SetStageZ(double zUm);
double KestravaSim_GetStageZ(void);

// The XY stage's place in micrometres: the specimen point under the field
// centre. Set, it takes over from the stage file until the next reset.
void KestravaSim_SetStageXY(double xUm, double yUm);
void KestravaSim_GetStageXY(double* xUm, double* yUm);

// Focus Z of the beam: stage Z plus the piezo output times its scale.
double KestravaSim_GetFocusZ(void);

// Makes the next `count` calls of an entry point fail (count < 0: every call,
// 0: stop failing).
int32_t KestravaSim_FailCall(const char* entryPoint, int count);
// The same, once the next `succeeding` calls of it have succeeded: a later
// step of an operation that calls the entry point more than once.
int32_t KestravaSim_FailCallAfter(const char* entryPoint, int succeeding, int count);

// Stops delivering input samples after `seconds` more of simulated time
// (negative: deliver again).
void KestravaSim_StopSamples(double seconds);

// Multiplies the gain of AI channel k's PMT (k = physical channel modulo 4).
void KestravaSim_SetPMTGain(int channel, double gain);
// Changes the mirrors' first-order lag (us) from the next sample on.
void KestravaSim_SetMirrorLag(double microseconds);

// Noiseless specimen brightness seen by AI channel `channel` over the area
// x0..x1, y0..y1 (um; pixel centres from the first to the last corner) at
// focus `z` (um), row by row into `out` (width x height floats). The area is
// in the specimen's coordinates: a beam at field position (x, y) with the XY
// stage at (sx, sy) sees the specimen at (x + sx, y + sy). The specimen has
// no edge, so any area has its truth.
int32_t KestravaSim_RenderGroundTruth(double x0, double y0, double x1, double y1, double z, int channel, int width,
                                      int height, float* out);

// The same truth at `count` places (um) along any path, such as the columns of
// a path line scan or the points of a point scan, into `out` (count floats).
int32_t KestravaSim_RenderGroundTruthAt(const double* xs, const double* ys, int count, double z, int channel,
                                        float* out);

#ifdef __cplusplus
}
#endif
