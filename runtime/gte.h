// Geometry coprocessor (COP2): register file, the 22 commands and the entry points
// the recompiled code reaches through the plugin table. All state lives in the
// GteState block of the CPUContext; the module itself keeps only the widescreen
// switch and the divide's seed table.
#pragma once

#include <cstdint>

// The plugin-table entry points (rt_mfc2, rt_cfc2, rt_mtc2, rt_ctc2,
// rt_gte_command) are declared with the plugin contract; LWC2 arrives at
// rt_mtc2 with the loaded word.
#include "sdk/include/psx_runtime.h"

// Register file; register numbers are taken modulo 32.
uint32_t gte_read_data(const GteState* state, uint32_t reg);
void gte_write_data(GteState* state, uint32_t reg, uint32_t value);
uint32_t gte_read_ctrl(const GteState* state, uint32_t reg);
void gte_write_ctrl(GteState* state, uint32_t reg, uint32_t value);

// Precise-vertex FIFO kept parallel to SXY0-SXY2 (entry k belongs to SXYk).
// gte_precise_sxy answers 1 and fills x, y when entry k (0-2) is valid, else 0.
int gte_precise_sxy(const GteState* state, int k, int32_t* x, int32_t* y);
void gte_precise_push(GteState* state, int valid, int32_t x, int32_t y);

// One command; the instruction word carries the command number and its fields.
void gte_command(GteState* state, uint32_t word);

// Widescreen narrows every projected x by 3/4. Off at start.
void gte_set_widescreen(int on);
