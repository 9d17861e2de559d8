// SPDX-License-Identifier: GPL-2.0-or-later
// Every program under valgrind's memcheck, once in a normal run and once in
// a run that fails: no invalid access, no uninitialised value.
#include <gtest/gtest.h>
#include <unistd.h>

#include "program_dir.h"

namespace {

bool valgrind_found() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"})
    if (access((std::string(dir) + "/valgrind").c_str(), X_OK) == 0) return true;
  return false;
}

struct memcheck_case {
  std::string program;
  std::string faults;  // none: the normal run
  std::string paths;   // the samplers' paths file, when not the usual one
  int status;
};

void PrintTo(const memcheck_case& c, std::ostream* os) { *os << c.program << " " << c.faults; }

class Memcheck : public testing::TestWithParam<memcheck_case> {};

TEST_P(Memcheck, NoInvalidAccessAndNoUninitialisedValue) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build checks this itself";
#endif
  if (programs_emulated()) GTEST_SKIP() << "valgrind runs the native build only";
  ASSERT_TRUE(valgrind_found()) << "valgrind is not installed (make test installs it)";
  const memcheck_case& c = GetParam();
  const program_traits* program = nullptr;
  for (const auto& p : all_programs())
    if (p.name == c.program) program = &p;
  ASSERT_NE(program, nullptr);
  temp_dir dir;
  prepare_dir(dir, *program);
  if (!c.paths.empty()) write_file(dir / "paths.txt", c.paths);
  run_options options;
  options.wrapper = {"valgrind", "--tool=memcheck", "-q", "--error-exitcode=125", "--log-fd=2",
                     "--leak-check=no"};
  options.timeout_s = 120;
  const program_run run = run_in(dir, *program, c.faults, options);
  EXPECT_EQ(run.result.status, c.status) << run.result.err;
  EXPECT_EQ(run.result.err.find("=="), std::string::npos) << run.result.err;
}

// The samplers' failing run is the paths line that starts with a NUL byte,
// which once correlated a record that was never loaded.
const std::string kNulPaths("seq/a.txt\n\0\n", 13);

INSTANTIATE_TEST_SUITE_P(
    AllPrograms, Memcheck,
    testing::Values(memcheck_case{"seqcaster", "", "", 0},
                    memcheck_case{"seqcaster", "refuse=ad9361-phy/altvoltage1/out/frequency", "", 1},
                    memcheck_case{"lagmatch", "", "", 0}, memcheck_case{"lagmatch", "", kNulPaths, 1},
                    memcheck_case{"freqmatch", "", "", 0}, memcheck_case{"freqmatch", "", kNulPaths, 1},
                    memcheck_case{"steadytone", "", "", 0}, memcheck_case{"steadytone", "push-fail", "", 1},
                    memcheck_case{"squarewave", "", "", 0}, memcheck_case{"squarewave", "no-buffer", "", 1}),
    [](const testing::TestParamInfo<memcheck_case>& info) {
      return info.param.program + (info.param.status == 0 ? "_normal" : "_failing");
    });

}  // namespace
