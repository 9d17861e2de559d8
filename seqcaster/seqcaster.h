// SPDX-License-Identifier: GPL-2.0-or-later
// seqcaster: sends a sequence read from an IQ sample file in a cyclic
// transmit buffer (zeros, the sequence repeated, zeros) until SIGINT,
// SIGTERM or SIGHUP.
// Process-wide state shared by its configuration, loading and report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AD9361_config.h"
#include "bsearch_procedures.h"

// The transmit unit, brought up by TX_unit_init before load_config.
extern RF_unit tx_unit;

extern size_t Sequence_Size;  // IQ samples in one period
extern size_t Buffer_Size;    // IQ samples in the whole buffer
extern size_t zeros_pre;      // zero IQ samples before the first period
extern size_t zeros_post;     // zero IQ samples after the last period

// A field set to 1: that zero run is counted in periods, 0: in IQ samples.
struct zeros_conf_t {
  uint8_t pre : 1;
  uint8_t post : 1;
};
extern zeros_conf_t zeros_conf;

extern uint8_t nper;             // periods of the sequence; 0 is taken as 1
extern uint8_t nper_zeros_pre;   // zero run before, in periods
extern uint8_t nper_zeros_post;  // zero run after, in periods
extern char* data_path;          // IQ sample file; null: the default below

inline constexpr const char* default_data_path = "seq/seq1.txt";
inline constexpr const char* tx_config_path = "conf/tx.conf";

// Exit status of a buffer layout whose size does not fit the size type.
inline constexpr int exit_buffer_size_overflow = 107;

extern keyword_t arr_param[8];
extern dictionary_t params;

// The action for read_config: applies one setting the moment it is read.
void apply_setting(uint8_t key, char* line);
void set_zeros_conf(int ret, int ret_begin, uint8_t value_to_set);
void set_zeros();
void load_config();

extern buffer_t buffer_pointer;  // write cursor over the transmit buffer
extern buffer_t buffer_copy;     // read cursor over the first period
extern buffer_t* tx_buffer;      // &buffer_pointer
extern buffer_t* read_buffer;    // &buffer_copy

void load_sequence();
