// The lumora-tool commands. Each takes its arguments (after the command word)
// and returns the exit status: 0 done, 1 wrong usage, 2 input that cannot be
// read or is not supported.
#pragma once

#include <string>
#include <vector>

namespace lumora::tool {

using Args = std::vector<std::string>;

int Dump(const Args& args);
int Frame(const Args& args);
int Echo(const Args& args);
int Store(const Args& args);
int Scp(const Args& args);
int Find(const Args& args);
int Move(const Args& args);
int Get(const Args& args);
int Demo(const Args& args);
// Start lumora-tool-render, -measure, -report and -scout beside this program with the arguments.
int LaunchRender(const Args& args);
int LaunchMeasure(const Args& args);
int LaunchReport(const Args& args);
int LaunchScout(const Args& args);

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitInput = 2;

}  // namespace lumora::tool
