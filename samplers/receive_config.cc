// SPDX-License-Identifier: GPL-2.0-or-later
#include "receive_config.h"

#include <cstdio>

#include "file_procedures.h"
#include "sampler_state.h"
#include "setting_writers.h"
#include "string_procedures.h"

namespace {

// These numbers link the table's entries to the cases of apply_setting. The table is sorted by key
// word, not by number.
enum setting : uint8_t { FC = 1, FSA = 2, BW = 3, LEN = 4, SEQLEN = 5, PATH = 6, AGC = 7, GAIN = 8 };

}  // namespace

// In byte order of the key words, for the bisection of get_key.
keyword_t arr_param[8] = {
    {"AGC", AGC}, {"BW", BW},     {"Fc", FC},     {"Fsa", FSA},
    {"gain", GAIN}, {"len", LEN}, {"path", PATH}, {"seqlen", SEQLEN},
};
// The count has to follow the size of arr_param when a key is added.
dictionary_t params = {arr_param, 8};

// Frequencies, AGC and gain go straight to the device, while the sizes and the path only change
// shared state for later steps. An unknown key does nothing.
void apply_setting(uint8_t key, char* line) {
  switch (key) {
    case FC:
      write_frequency_setting(rx_unit.lo_channel, "frequency", line);
      break;
    case FSA:
      write_frequency_setting(rx_unit.rf_channel, "sampling_frequency", line);
      break;
    case BW:
      write_frequency_setting(rx_unit.rf_channel, "rf_bandwidth", line);
      break;
    case LEN:
      // A value that does not scan keeps the size from before.
      std::sscanf(line, "%zu", &Buffer_Size);
      break;
    case SEQLEN:
      std::sscanf(line, "%zu", &Sequence_Size);
      break;
    case PATH:
      set_string(line, &seq_path);
      break;
    case AGC:
      write_text_setting(rx_unit.rf_channel, "gain_control_mode", line);
      break;
    case GAIN:
      apply_gain(line);
      break;
    default:
      break;
  }
}

// The buffer is created after the whole file is read, since "len" may stand anywhere in it. A size
// of 0 is refused whether "len" is absent or given as 0.
void load_config() {
  read_config("conf/rx.conf", &params, apply_setting);
  if (Buffer_Size == 0) {
    std::puts(" (!) Undefined buffer size (len)");
    call_shutdown(104);
  }
  RF_unit_create_buffer(&rx_unit, static_cast<long long>(Buffer_Size), 0);
}
