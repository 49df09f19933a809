// The echo transaction program that every node serves itself, with no definition in its network
// file: the partner `tavrinctl ping` allocates to. It is the program tavrin-echo, installed beside
// tavrind, which each node's attach manager starts for an incoming conversation to this TP name
// (a definition of the same name in the network file takes its place).
//
// On a mapped conversation it sends back every record it receives, in order, each time it is
// given the right to send, and ends when its partner deallocates.
#pragma once

namespace tavrin {

inline constexpr const char* kEchoTpName = "TAVRIN-ECHO";
// The executable's name, in the folder of the tavrind that starts it.
inline constexpr const char* kEchoProgram = "tavrin-echo";
// The longest record it echoes (a CPI-C buffer).
inline constexpr int kEchoMaxRecord = 32767;

}  // namespace tavrin
