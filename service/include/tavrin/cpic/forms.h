// The two CPI-C call forms as types: how each passes an integer parameter, what its function
// returns, and the byte order of the integers inside a side-information entry. The direct form
// passes CM_INT32 in host order and returns nothing; the by-reference form passes 4 bytes, most
// significant first, and returns a 16-bit result. Both the client's and the fake's calls are
// written once as templates over a form; the catalogue (tavrin/catalogue.h) gives each call's
// parameter list in terms of Form::Int and Form::Result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "tavrin/byte_order.h"
#include "tavrin/cpic/side_info_entry.h"
#include "tavrin/cpic/values.h"

namespace tavrin::cpic_form {

struct Direct {
  using Int = CM_INT32;
  using Result = void;
  static CM_INT32 read(const Int* p) { return *p; }
  static void write(Int* p, CM_INT32 value) { *p = value; }
  // A side-information entry's integers between the form's order and most significant first.
  static void entry_to_be(std::uint8_t* entry) {
    for (std::size_t at : {side_info::kTpNameType, side_info::kSecurityType}) {
      put_be32(entry + at, get_host32(entry + at));
    }
  }
  static void entry_from_be(std::uint8_t* entry) {
    for (std::size_t at : {side_info::kTpNameType, side_info::kSecurityType}) {
      put_host32(entry + at, get_be32(entry + at));
    }
  }
};

struct ByReference {
  using Int = unsigned char;  // 4 bytes, most significant first
  using Result = std::uint16_t;
  static CM_INT32 read(const Int* p) { return static_cast<CM_INT32>(get_be32(p)); }
  static void write(Int* p, CM_INT32 value) { put_be32(p, static_cast<std::uint32_t>(value)); }
  static void entry_to_be(std::uint8_t*) {}
  static void entry_from_be(std::uint8_t*) {}
};

}  // namespace tavrin::cpic_form
