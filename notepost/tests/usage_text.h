// NOTEPOST's usage text, exactly as the program prints it, for the tests that expect it.
#pragma once

#include <string>

namespace {

const std::string kUsage =
    "\nUsage: NOTEPOST Partner_LU_name Message\n\n"
    "Where: Partner_LU_name is either:\n"
    "       a configured partner LU alias, (case sensitive) or\n"
    "       a fully qualified partner LU name (not case sensitive)."
    "\n\n Note: This program assumes that if the Partner_LU_name "
    "contains a period\n       (i.e., '.'), then it is a fully "
    "qualified partner LU name.\n";

}  // namespace
