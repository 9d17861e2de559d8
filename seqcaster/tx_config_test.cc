// SPDX-License-Identifier: GPL-2.0-or-later
// conf/tx.conf: settings reach the board in file order, number values scan
// field by field, refused settings and oversized layouts end the run.
#include <gtest/gtest.h>

#include <cstdint>

#include "seqcaster_test_support.h"

namespace {

// Checks how conf/tx.conf drives a run, from single settings to the size of the whole buffer. The
// tests run seqcaster against the simulated board and compare three views of the result: the write
// lines in the trace, the report on stdout, and stderr with the exit status. Runs that reach
// transmission are stopped by SIGINT, while refused settings, oversized layouts and a missing file
// must end by themselves before a buffer exists. This three-line sample file serves nearly all
// cases, so a period is 3 samples unless seqlen says otherwise.
const char* const kThreeSamples = "1\t2\n3\t4\n5\t6\n";

// Port selection is written without any configuration key asking for it, so it is left out; an
// empty list then means that the file caused no write.
std::vector<std::string> setting_writes(const std::string& trace) {
  std::vector<std::string> writes;
  for (const auto& line : trace_lines(trace, {"write "}))
    if (line.find(" rf_port_select ") == std::string::npos) writes.push_back(line);
  return writes;
}

// The run stops while opening the file, before load_config fills in any default. The report
// therefore shows 0 periods and not 1, and a sequence size of 0 although the sample file has three
// lines. The radio lines show the values the simulated board starts with.
TEST(TxConfig, MissingFileReportsTheBoardAsItIsAndTheStartValues) {
  tx_run run;
  run_seqcaster(&run, std::nullopt, kThreeSamples, ends::by_itself);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.err, " (!) Error getting pointer: opening config file [conf/tx.conf]\n"
                            " (!) Reason: No such file or directory\n");
  // Compares the complete output, which also fixes the order: heading, report, then the release of
  // buffer, channels and context.
  EXPECT_EQ(run.result.out,
            "\n (/) SHUTDOWN\n"
            " (*)\t-----\t-----\t-----\t-----\n"
            "Carrier freq. (Fc):\t    2.45 GHz\n"
            "Sampling freq. (Fsa):\t   30.72 MHz\n"
            "RF Bandwidth (BW):\t   18.00 MHz\n"
            "Hardware gain (gain):\t-10.000000 dB\n"
            "Data path (data):\t\"seq/seq1.txt\"\n"
            "\n"
            "Sequence size (seqlen, nper[1]):\t0 IQ samp. (0 periods)\n"
            "Zeros before seq. (nper[2], zeros[1]):\t0 IQ samp.\n"
            "Zeros after seq.  (nper[3], zeros[2]):\t0 IQ samp.\n"
            "Total buffer size:\t0 (IQ samp.)\n"
            "----\t-----\t-----\t-----\t-----\n"
            " (*) Destroying buffer\n"
            " (*) Disabling streaming channels\n"
            " (OK) RF unit disabled\n"
            " (*) Destroying context\n");
  EXPECT_EQ(count_of(run.trace, "create-buffer"), 0u);
}

// Keys must match exactly, including case and blanks, so "Gain", "fc" and "Fc " set nothing. A
// repeated key is written again each time, and the line after a key is taken as its value even
// when it is itself a key word. The number after the arrow in a trace line is the result of the
// write.
TEST(TxConfig, SettingsAreWrittenAsTheyAreRead) {
  struct {
    const char* name;
    const char* conf;
    std::vector<std::string> writes;
    const char* carrier;  // as the report shows it
    const char* path;
  } cases[] = {
      {"every radio key",
       "Fc\n2.4 GHz\nFsa\n3 MHz\nBW\n1 MHz\ngain\n-10\n",
       {"write ad9361-phy altvoltage1 out frequency -> 0 = 2400000000",
        "write ad9361-phy voltage0 out sampling_frequency -> 0 = 3000000",
        "write ad9361-phy voltage0 out rf_bandwidth -> 0 = 1000000",
        "write ad9361-phy voltage0 out hardwaregain -> 4 = -10"},
       "    2.40 GHz",
       "seq/seq1.txt"},
      {"two Fc lines, the later stands", "Fc\n1 GHz\nnote between\nFc\n433.92 MHz\n",
       {"write ad9361-phy altvoltage1 out frequency -> 0 = 1000000000",
        "write ad9361-phy altvoltage1 out frequency -> 0 = 433920000"},
       "  433.92 MHz",
       "seq/seq1.txt"},
      {"unknown keys and notes are skipped", "Gain\n-5\nfc\n1 GHz\nFc \n1 GHz\npath\nseq/seq1.txt\n", {},
       "    2.45 GHz", "seq/seq1.txt"},
      {"a CRLF file configures nothing", "Fc\r\n1 GHz\r\nseqlen\r\n2\r\n", {}, "    2.45 GHz", "seq/seq1.txt"},
      {"a value line that is a key is a value", "path\nFc\n1 GHz\n", {}, "    2.45 GHz", "Fc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tx_run run;
    // run_seqcaster only writes seq/seq1.txt. The case whose path is "Fc" needs its samples under
    // that name, because without seqlen the length is counted from the configured file.
    if (std::string(c.path) != "seq/seq1.txt") write_file(run.dir / c.path, kThreeSamples);
    run_seqcaster(&run, c.conf, kThreeSamples);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    // Order and repeats count: the two Fc lines must give two writes, not just the last one.
    EXPECT_EQ(setting_writes(run.trace), c.writes);
    EXPECT_EQ(line_after(run.result.out, "Carrier freq. (Fc):\t"), c.carrier);
    EXPECT_EQ(line_after(run.result.out, "Data path (data):\t"), "\"" + std::string(c.path) + "\"");
    // No case sets a length that is recognised, so the three file lines decide. In the CRLF case a
    // recognised seqlen would have given 2.
    EXPECT_EQ(line_after(run.result.out, "Sequence size (seqlen, nper[1]):\t"), "3 IQ samp. (1 periods)");
  }
}

// Shows how partly readable nper and zeros lines change the layout. After "zeros" with "7 x" one
// field has converted, so the run before is 7 samples and the run after switches to periods, of
// which there are 0; the total is 7 + 3 + 0 = 10.
TEST(TxConfig, NumberValuesScanFieldByField) {
  struct {
    // The key read last picks the form of both zero runs, even when its line converts nothing. A
    // blank zeros line after nper "2 1 1" keeps the runs in periods, for a total of 3 + 6 + 3 =
    // 12; an unreadable nper line after zeros "4 4" keeps them in samples, for 4 + 3 + 4 = 11.
    const char* lines;  // after "seqlen" 3
    const char* sequence;
    const char* pre;
    const char* post;
    const char* total;
  } cases[] = {
      // 8-bit fields: 256 stores 0, taken as one period; 257 stores 1.
      {"nper\n256\n", "3 IQ samp. (1 periods)", "0 IQ samp.", "0 IQ samp.", "3 (IQ samp.)"},
      {"nper\n257 2\n", "3 IQ samp. (1 periods)", "2 periods", "0 IQ samp.", "9 (IQ samp.)"},
      // A field that does not convert ends the scan; earlier fields stay.
      {"nper\n2 x 5\n", "3 IQ samp. (2 periods)", "0 IQ samp.", "0 IQ samp.", "6 (IQ samp.)"},
      {"zeros\n4 4\nzeros\n7 x\n", "3 IQ samp. (1 periods)", "7 IQ samp.", "0 periods", "10 (IQ samp.)"},
      // A blank or unreadable line converts nothing: both runs switch form.
      {"nper\n2 1 1\nzeros\n\n", "3 IQ samp. (2 periods)", "1 periods", "1 periods", "12 (IQ samp.)"},
      {"zeros\n4 4\nnper\nnone\n", "3 IQ samp. (1 periods)", "4 IQ samp.", "4 IQ samp.", "11 (IQ samp.)"},
      {"zeros\n4 4\nzeros\nnone\n", "3 IQ samp. (1 periods)", "0 periods", "0 periods", "3 (IQ samp.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    tx_run run;
    run_seqcaster(&run, std::string("seqlen\n3\n") + c.lines, kThreeSamples);
    const std::string& out = run.result.out;
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(line_after(out, "Sequence size (seqlen, nper[1]):\t"), c.sequence);
    EXPECT_EQ(line_after(out, "Zeros before seq. (nper[2], zeros[1]):\t"), c.pre);
    EXPECT_EQ(line_after(out, "Zeros after seq.  (nper[3], zeros[2]):\t"), c.post);
    // The total is the checked sum of the three parts, so it shows that a run reported in periods
    // was also multiplied by the sequence size.
    EXPECT_EQ(line_after(out, "Total buffer size:\t"), c.total);
  }
}

// A refused write ends the run inside read_config, so later keys are not applied and earlier ones
// are not undone. After the refused bandwidth the carrier stays at 1.00 GHz and the gain line
// causes no write.
TEST(TxConfig, RefusedSettingStopsAtItsLineWithTheEarlierOnesApplied) {
  struct {
    const char* name;
    // Makes the simulated board refuse an attribute it would otherwise accept; the cases with an
    // empty string rely on values that it refuses by itself.
    const char* faults;
    const char* conf;
    // For the gain with a unit, the message shows only the first ten characters of the value,
    // while the trace shows that the whole line was written.
    const char* err;
    std::vector<std::string> writes;
    const char* carrier;
  } cases[] = {
      {"refused bandwidth", "refuse=ad9361-phy/voltage0/out/rf_bandwidth",
       "Fc\n1 GHz\nFsa\n5 MHz\nBW\n2 MHz\ngain\n-3\n",
       " (!) Error -22 writing attribute \"rf_bandwidth=2000000\"\n (!) Value may not be supported.\n"
       " (!) Reason: Invalid argument\n",
       {"write ad9361-phy altvoltage1 out frequency -> 0 = 1000000000",
        "write ad9361-phy voltage0 out sampling_frequency -> 0 = 5000000",
        "write ad9361-phy voltage0 out rf_bandwidth -> -22 = 2000000"},
       "    1.00 GHz"},
      {"carrier out of range", "", "Fc\n10 GHz\nBW\n2 MHz\n",
       " (!) Error -22 writing attribute \"frequency=10000000000\"\n (!) Value may not be supported.\n"
       " (!) Reason: Invalid argument\n",
       {"write ad9361-phy altvoltage1 out frequency -> -22 = 10000000000"},
       "    2.45 GHz"},
      {"carrier that does not scan is 0 Hz", "", "Fc\nabc\n",
       " (!) Error -22 writing attribute \"frequency=0\"\n (!) Value may not be supported.\n"
       " (!) Reason: Invalid argument\n",
       {"write ad9361-phy altvoltage1 out frequency -> -22 = 0"},
       "    2.45 GHz"},
      {"gain with a unit", "", "Fc\n1 GHz\ngain\n-10.5 dB and more\n",
       " (!) Error -22 writing attribute \"hardwaregain=-10.5 dB a\"\n (!) Value may not be supported.\n"
       " (!) Reason: Invalid argument\n",
       {"write ad9361-phy altvoltage1 out frequency -> 0 = 1000000000",
        "write ad9361-phy voltage0 out hardwaregain -> -22 = -10.5 dB and more"},
       "    1.00 GHz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tx_run run;
    // The appended seqlen comes after the refusal and must not be reached. No SIGINT is sent,
    // since the run has to end on its own.
    run_seqcaster(&run, std::string(c.conf) + "seqlen\n3\n", kThreeSamples, ends::by_itself, c.faults);
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.err, c.err);
    // The refused write is itself in the trace, as the last entry with result -22.
    EXPECT_EQ(setting_writes(run.trace), c.writes);
    // The report from the shutdown path shows the board's values.
    EXPECT_EQ(count_of(run.result.out, kDivider), 1u);
    // A refused carrier leaves the board's 2.45 GHz in place, so the report must not repeat the
    // requested value.
    EXPECT_EQ(line_after(run.result.out, "Carrier freq. (Fc):\t"), c.carrier);
    EXPECT_EQ(count_of(run.trace, "create-buffer"), 0u);
  }
}

// The cases overflow at different steps of the check. Two periods of the largest size already fail
// as a product, once for the sequence and once for the zeros before it. With zeros "-2 1" the zero
// runs add up to exactly the largest size, and only adding the 3 sequence samples goes beyond it.
TEST(TxConfig, LayoutBeyondTheSizeTypeEndsBeforeAnyBuffer) {
  // "%zu" takes a minus sign, so -1 is the largest size and -2 one less.
  const std::string max = std::to_string(SIZE_MAX);
  // In the last case zeros follows nper and switches both runs back to samples, so the message
  // shows plain counts and not "0 x 3".
  struct {
    const char* conf;
    std::string message;
  } cases[] = {
      {"seqlen\n-1\nnper\n2\n",
       "zeros before (0) + sequence (2 x " + max + ") + zeros after (0) exceed " + max},
      {"seqlen\n-1\nnper\n1 2\n",
       "zeros before (2 x " + max + ") + sequence (1 x " + max + ") + zeros after (0) exceed " + max},
      {"seqlen\n3\nzeros\n-2 1\n",
       "zeros before (" + std::to_string(SIZE_MAX - 1) + ") + sequence (1 x 3) + zeros after (1) exceed " + max},
      {"seqlen\n3\nnper\n1 0 0\nzeros\n1 -3\n",
       "zeros before (1) + sequence (1 x 3) + zeros after (" + std::to_string(SIZE_MAX - 2) + ") exceed " + max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    tx_run run;
    run_seqcaster(&run, c.conf, kThreeSamples, ends::by_itself);
    EXPECT_EQ(run.result.status, 107);
    EXPECT_EQ(run.result.err, "");
    // The message must be followed at once by the shutdown heading, so nothing else is reported
    // between the failed check and the end.
    EXPECT_NE(run.result.out.find(" (!) Buffer size out of range: " + c.message + " IQ samples\n\n (/) SHUTDOWN\n"),
              std::string::npos)
        << run.result.out;
    EXPECT_EQ(count_of(run.result.out, kDivider), 1u);
    // The check has to come before the buffer is created, as a wrapped size would still look like
    // a valid request.
    EXPECT_EQ(count_of(run.trace, "create-buffer"), 0u);
  }
}

}  // namespace

// A carriage return at a line end and a frequency unit the reader does not
// know are warned about, naming the file and the line; the run is the one
// the same file gives without the warning's cause: the same stdout, board
// operations and status, and on stderr only the warnings before the rest.
TEST(TxConfig, WarningsNameTheLineAndChangeNothingOfTheRun) {
  // Expected once per file, so a case with several such lines lists this text only for the first
  // of them.
  const std::string crlf = "the line ends with a carriage return (CR LF line ends?): a key on such a line is not "
                           "recognised and a value keeps the carriage return; said once per file\n";
  auto at = [](int line, const std::string& text) {
    return " (!) conf/tx.conf:" + std::to_string(line) + ": warning: " + text;
  };
  // hz is the number as the reader ends up using it: "2.4 G" has no known unit and is taken as 2
  // Hz, while "300 kHzx" is matched by its first three letters and gives 300000.
  auto unit = [&](int line, const std::string& word, const std::string& hz) {
    return at(line, "\"" + word + "\" is not a frequency unit (Hz, kHz, MHz, GHz): the value is taken as " + hz +
                        " Hz\n");
  };
  struct {
    const char* name;
    std::string conf;
    // Spells out the value that the warned line really has, so "2 Mhz" is paired with a plain "2".
    // For the CRLF file it is empty, because none of its keys are recognised.
    std::string same_as;  // the file that gives the same run without warnings
    std::string warnings;
    // Only the case whose value the board refuses needs by_itself: "3 Mhz" becomes a sampling rate
    // of 3 Hz and the run ends at that write.
    ends end = ends::on_sigint;
  } cases[] = {
      {"unit in the wrong case", "BW\n2 Mhz\n", "BW\n2\n", unit(2, "Mhz", "2")},
      {"unit read by its first three letters", "BW\n300 kHzx\n", "BW\n300 kHz\n", unit(2, "kHzx", "300000")},
      {"unit of one letter", "note\nBW\n2.4 G\n", "note\nBW\n2\n", unit(3, "G", "2")},
      {"each such line, with its number", "Fsa\n3 MHz\nBW\n1 Mhz\nnote\nBW\n2 mhz\n",
       "Fsa\n3 MHz\nBW\n1\nnote\nBW\n2\n", unit(4, "Mhz", "1") + unit(7, "mhz", "2")},
      {"control bytes of the word are shown escaped", "BW\n2 M\x1b[2J\n", "BW\n2\n", unit(2, "M\\x1b[2J", "2")},
      {"the value the unit gave is refused", "Fsa\n3 Mhz\n", "Fsa\n3\n", unit(2, "Mhz", "3"), ends::by_itself},
      // CR LF line ends: no key is recognised, so nothing is configured.
      {"a CRLF file, once at its first line", "Fc\r\n1 GHz\r\nseqlen\r\n2\r\n", "", at(1, crlf)},
      {"a carriage return on a value line", "note\nFc\n1 GHz\r\n", "note\nFc\n1 GHz\n", at(3, crlf)},
      {"both on one line", "BW\n2 Mhz\r\nFsa\r\n", "BW\n2\n", at(2, crlf) + unit(2, "Mhz", "2")},
      {"units as the reader knows them", "Fc\n2.4GHz\nFsa\n3e6\nBW\n1 MHz and a note\nBW\nabc\n",
       "Fc\n2.4GHz\nFsa\n3e6\nBW\n1 MHz and a note\nBW\nabc\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tx_run run, plain;
    // The appended lines end in a plain newline, so seqlen is recognised even behind a CRLF file
    // and both runs send 3 samples.
    run_seqcaster(&run, c.conf + "seqlen\n3\n", kThreeSamples, c.end);
    run_seqcaster(&plain, c.same_as + "seqlen\n3\n", kThreeSamples, c.end);
    // Warnings come first because they are issued while the file is read; a refusal's message,
    // which the plain run prints too, follows them.
    EXPECT_EQ(run.result.err, c.warnings + plain.result.err);
    EXPECT_EQ(run.result.out, plain.result.out);
    EXPECT_EQ(run.result.status, plain.result.status);
    // Equal traces mean the same board operations in the same order, which also covers settings
    // the report does not show.
    EXPECT_EQ(run.trace, plain.trace);
    EXPECT_EQ(run.capture, plain.capture);
  }
}
