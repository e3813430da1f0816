// zyn_cmds.h - the commands of zyn. Each takes the whole argv and the index
// of its first own argument, and returns the exit status (or throws Error).
#ifndef JVOP_TOOLS_ZYN_CMDS_H
#define JVOP_TOOLS_ZYN_CMDS_H

namespace zyn {

int CmdInfo(int argc, char **argv, int first);
int CmdDigest(int argc, char **argv, int first);
int CmdHmac(int argc, char **argv, int first);
int CmdHkdf(int argc, char **argv, int first);
int CmdKem(int argc, char **argv, int first);
int CmdSign(int argc, char **argv, int first);
int CmdArgon2(int argc, char **argv, int first);
int CmdSelftest(int argc, char **argv, int first);
int CmdSpeed(int argc, char **argv, int first);
int CmdDemo(int argc, char **argv, int first);
int CmdDoctor(int argc, char **argv, int first);

}  // namespace zyn

#endif  // JVOP_TOOLS_ZYN_CMDS_H
