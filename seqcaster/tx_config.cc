// SPDX-License-Identifier: GPL-2.0-or-later
// Transmit configuration: the keys of conf/tx.conf, each applied as soon as
// its value line is read, then the buffer layout and the cyclic buffer.
#include <cstdio>

#include "file_procedures.h"
#include "seqcaster.h"
#include "setting_writers.h"
#include "string_procedures.h"

// Turns conf/tx.conf into board settings and a buffer size. load_config has read_config call
// apply_setting for the settings it finds; radio keys go straight to the board, the others land in
// the globals below. Only after the whole file is read are the missing length and period count
// filled in, the layout checked for overflow and the buffer created, so the order of the layout
// keys matters only between nper and zeros, where the later one picks the form of the zero runs.
RF_unit tx_unit = {};
size_t Sequence_Size = 0;
size_t Buffer_Size = 0;
size_t zeros_pre = 0;
size_t zeros_post = 0;
zeros_conf_t zeros_conf = {};
uint8_t nper = 0;
uint8_t nper_zeros_pre = 0;
uint8_t nper_zeros_post = 0;
char* data_path = nullptr;

namespace {

// These values link arr_param to the switch in apply_setting; they need not follow the table's
// order.
enum tx_key : uint8_t {
  KEY_FC = 1,
  KEY_FSA = 2,
  KEY_BW = 3,
  KEY_GAIN = 4,
  KEY_SEQLEN = 5,
  KEY_PATH = 6,
  KEY_ZEROS = 7,
  KEY_NPER = 8,
};

}  // namespace

// In byte order of the key words, as the lookup requires.
keyword_t arr_param[8] = {
    {"BW", KEY_BW},     {"Fc", KEY_FC},         {"Fsa", KEY_FSA},   {"gain", KEY_GAIN},
    {"nper", KEY_NPER}, {"path", KEY_PATH},     {"seqlen", KEY_SEQLEN}, {"zeros", KEY_ZEROS},
};
dictionary_t params = {arr_param, 8};

void apply_setting(uint8_t key, char* line) {
  switch (key) {
    case KEY_FC:
      write_frequency_setting(tx_unit.lo_channel, "frequency", line);
      break;
    case KEY_FSA:
      write_frequency_setting(tx_unit.rf_channel, "sampling_frequency", line);
      break;
    case KEY_BW:
      write_frequency_setting(tx_unit.rf_channel, "rf_bandwidth", line);
      break;
    case KEY_GAIN:
      write_text_setting(tx_unit.rf_channel, "hardwaregain", line);
      break;
    case KEY_SEQLEN:
      // A line that does not convert leaves the earlier value, so "many" keeps 0 and load_config
      // counts the file's lines instead.
      std::sscanf(line, "%zu", &Sequence_Size);
      break;
    case KEY_PATH:
      set_string(line, &data_path);
      break;
    case KEY_ZEROS:
      set_zeros_conf(std::sscanf(line, "%zu %zu", &zeros_pre, &zeros_post), 0, 0);
      break;
    case KEY_NPER:
      // The first field is nper itself, so the zero runs start at the second conversion, hence
      // ret_begin 1.
      set_zeros_conf(std::sscanf(line, "%hhu %hhu %hhu", &nper, &nper_zeros_pre, &nper_zeros_post), 1, 1);
      break;
    default:
      break;
  }
}

namespace {

// One zero run as a sample count, or false when it does not fit.
bool zero_run_samples(bool in_periods, uint8_t periods, size_t samples, size_t* out) {
  if (!in_periods) {
    *out = samples;
    return true;
  }
  return !__builtin_mul_overflow(static_cast<size_t>(periods), Sequence_Size, out);
}

// Prints the factors and not their product, which may be the very value that does not fit.
void print_zero_run_term(bool in_periods, uint8_t periods, size_t samples) {
  if (in_periods)
    std::printf("%hhu x %zu", periods, Sequence_Size);
  else
    std::printf("%zu", samples);
}

// The whole layout must fit the size type (32 bits on the board), or the
// buffer would be created far smaller than the layout it is filled with.
bool buffer_size_fits() {
  size_t pre = 0, post = 0, periods = 0, total = 0;
  return zero_run_samples(zeros_conf.pre, nper_zeros_pre, zeros_pre, &pre) &&
         zero_run_samples(zeros_conf.post, nper_zeros_post, zeros_post, &post) &&
         !__builtin_mul_overflow(static_cast<size_t>(nper), Sequence_Size, &periods) &&
         !__builtin_add_overflow(pre, post, &total) && !__builtin_add_overflow(total, periods, &total);
}

void report_buffer_size_overflow() {
  std::printf(" (!) Buffer size out of range: zeros before (");
  print_zero_run_term(zeros_conf.pre, nper_zeros_pre, zeros_pre);
  std::printf(") + sequence (%hhu x %zu) + zeros after (", nper, Sequence_Size);
  print_zero_run_term(zeros_conf.post, nper_zeros_post, zeros_post);
  std::printf(") exceed %zu IQ samples\n", static_cast<size_t>(-1));
}

}  // namespace

// ret is sscanf's count of converted fields. A run whose field was converted takes the form of the
// key just read, the other run takes the opposite form: "zeros" with "7 x" gives ret 1, so pre is
// in samples and post in periods. EOF is negative and switches both.
void set_zeros_conf(int ret, int ret_begin, uint8_t value_to_set) {
  const uint8_t other = value_to_set ? 0 : 1;
  zeros_conf.pre = ret > ret_begin ? value_to_set : other;
  zeros_conf.post = ret > ret_begin + 1 ? value_to_set : other;
}

// Needs the final Sequence_Size, and relies on buffer_size_fits having shown that these products
// do not wrap.
void set_zeros() {
  if (zeros_conf.pre == 1) zeros_pre = nper_zeros_pre * Sequence_Size;
  if (zeros_conf.post == 1) zeros_post = nper_zeros_post * Sequence_Size;
}

void load_config() {
  read_config(tx_config_path, &params, apply_setting);

  if (Sequence_Size == 0) {
    Sequence_Size = count_nl(data_path != nullptr ? data_path : default_data_path);
    if (Sequence_Size == 0) {
      if (data_path != nullptr)
        std::printf(" (!) No data found in \"%s\".\n", data_path);
      else
        std::puts(" (!) No data found in \"seq/seq1.txt\".");
      call_shutdown(105);
    }
  }
  // Must come before the size check and the product below, which would otherwise count no sequence
  // at all.
  if (nper == 0) nper = 1;

  if (!buffer_size_fits()) {
    report_buffer_size_overflow();
    call_shutdown(exit_buffer_size_overflow);
  }
  // Holds the sequence part alone until set_zeros has turned zero runs given in periods into
  // samples.
  Buffer_Size = nper * Sequence_Size;
  set_zeros();
  Buffer_Size = zeros_pre + zeros_post + Buffer_Size;

  RF_unit_create_buffer(&tx_unit, static_cast<long long>(Buffer_Size), 1);
}
