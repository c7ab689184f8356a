/*
 * Turns parameter declarations and the result of a PiPL check into plain text. FormatParamTable
 * builds one row per declaration from the single-value formatters, which pick the union member
 * that matches the parameter type, and then aligns the columns. FormatPipl lists the decoded
 * records and ends with the verdict or the mismatches. The functions keep no state and return new
 * strings.
 */
#include "standin/report.h"

#include <algorithm>
#include <cstdio>

namespace qb::standin {

namespace {

std::string Number(double v, int precision) {
  char buffer[64];
  // A negative precision counts as 0. Text longer than 63 characters is cut off, which takes a
  // value of very large magnitude.
  std::snprintf(buffer, sizeof buffer, "%.*f", precision < 0 ? 0 : precision, v);
  return buffer;
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
std::string Quoted(const std::string& s, char quote = '"') {
  std::string out(1, quote);
  out += s;
  out += quote;
  return out;
}

std::string Hex(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", v);
  return buffer;
}

std::string Degrees(PF_Fixed v) {
  char buffer[48];
  // %g drops trailing zeros, so 2949120 / 65536 prints as "45 deg" and half a degree as "0.5 deg".
  std::snprintf(buffer, sizeof buffer, "%g deg", static_cast<double>(v) / kFixedOne);
  return buffer;
}

// The unit follows both ends: 0 to 100 with precision 1 and "%" gives "0.0% .. 100.0%".
std::string Range(double lo, double hi, int precision, const char* unit) {
  return Number(lo, precision) + unit + " .. " + Number(hi, precision) + unit;
}

// The type is tested first because `u` is a union, and fs_d is meaningful for float sliders only.
bool IsPercent(const DeclaredParam& p) {
  return p.type() == PF_Param_FLOAT_SLIDER &&
         p.def.u.fs_d.display_flags == PF_ValueDisplayFlag_PERCENT;
}

}  // namespace

std::string VisibleText(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    // As an unsigned value, a byte above 0x7F is not mistaken for a control character where char
    // is signed, so UTF-8 text passes through unchanged. Backslashes do too, so the result is for
    // reading and cannot be parsed back reliably.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string FormatDefault(const DeclaredParam& p) {
  const PF_ParamDefUnion& u = p.def.u;
  switch (p.type()) {
    case PF_Param_FLOAT_SLIDER:
      return Number(u.fs_d.dephault, u.fs_d.precision) + (IsPercent(p) ? "%" : "");
    case PF_Param_SLIDER:
      return std::to_string(u.sd.dephault);
    case PF_Param_ANGLE:
      return Degrees(u.ad.dephault);
    case PF_Param_CHECKBOX:
      return u.bd.dephault ? "on" : "off";
    case PF_Param_POPUP: {
      const int k = u.pd.dephault;
      // Popup values count from 1, so value 2 names items[1]. A value outside the list is printed
      // as a bare number instead of indexing past the items.
      const bool named = k >= 1 && static_cast<std::size_t>(k) <= p.items.size();
      return std::to_string(k) +
             (named ? " (" + p.items[static_cast<std::size_t>(k - 1)] + ")" : "");
    }
    case PF_Param_POINT:
      // Point defaults are percentages in PF_Fixed: 3276800 / 65536 prints as "50.0%".
      return Number(u.td.x_dephault / kFixedOne, 1) + "%, " +
             Number(u.td.y_dephault / kFixedOne, 1) + "%";
    default:
      return "";
  }
}

std::string FormatValidRange(const DeclaredParam& p) {
  const PF_ParamDefUnion& u = p.def.u;
  if (p.type() == PF_Param_FLOAT_SLIDER) {
    return Range(u.fs_d.valid_min, u.fs_d.valid_max, u.fs_d.precision, IsPercent(p) ? "%" : "");
  }
  if (p.type() == PF_Param_SLIDER) return Range(u.sd.valid_min, u.sd.valid_max, 0, "");
  // A popup's range comes from the declared number of choices, not from the length of the copied
  // item list.
  if (p.type() == PF_Param_POPUP) return "1 .. " + std::to_string(u.pd.num_choices);
  return "";
}

std::string FormatSliderRange(const DeclaredParam& p) {
  const PF_ParamDefUnion& u = p.def.u;
  if (p.type() == PF_Param_FLOAT_SLIDER) {
    return Range(u.fs_d.slider_min, u.fs_d.slider_max, u.fs_d.precision, IsPercent(p) ? "%" : "");
  }
  if (p.type() == PF_Param_SLIDER) return Range(u.sd.slider_min, u.sd.slider_max, 0, "");
  return "";
}

std::string FormatParamTable(const std::vector<DeclaredParam>& params) {
  // The rows are collected before anything is printed, because a column's width depends on its
  // longest cell.
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"#", "ID", "Group", "Name", "Type", "Valid", "Slider", "Default", "Items"});
  for (std::size_t i = 0; i < params.size(); ++i) {
    const DeclaredParam& p = params[i];
    std::string extra;
    if (p.type() == PF_Param_POPUP) {
      for (std::size_t k = 0; k < p.items.size(); ++k) extra += (k ? " | " : "") + p.items[k];
    } else if (p.type() == PF_Param_CHECKBOX) {
      extra = "label \"" + p.label + "\"";
    }
    // Numbering starts at 1 to match the render-time parameter array, where index 0 is the input
    // layer.
    rows.push_back({std::to_string(i + 1), std::to_string(p.disk_id()), p.group,
                    VisibleText(p.name), ParamTypeName(p.type()), FormatValidRange(p),
                    FormatSliderRange(p), FormatDefault(p), extra});
  }
  // Sized from the heading row, so the rows added above must have the same number of cells. With
  // no parameters the table is the heading alone.
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows) {
    // Widths count bytes, so a cell with multi-byte characters looks narrower than its column.
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // Pads to the column width plus a gap of 2: a 3-byte cell in a column of width 5 gets 4
      // spaces. The last column needs no padding.
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string FormatPipl(const Host::PiplCheck& check) {
  const Pipl& p = check.pipl;
  // The count is the one stored in the header; the list below shows the records that could be
  // decoded, which may be fewer.
  std::string out = "PiPL: " + std::to_string(check.bytes.size()) + " bytes, marker " +
                    std::to_string(p.marker) + ", list version " + std::to_string(p.list_version) +
                    ", " + std::to_string(p.count) + " properties\n";
  for (const PiplProperty& prop : p.properties) {
    char head[96];
    std::snprintf(head, sizeof head, "  %4zu  '%s'  vendor '%s'  id %u  length %2u  ", prop.offset,
                  FourCCToString(prop.key).c_str(), FourCCToString(prop.vendor).c_str(), prop.id,
                  prop.length);
    std::string value;
    // These readers do not check bounds, so the branches below test the data size before they call
    // them.
    const auto u16 = [&](std::size_t at) {
      return static_cast<unsigned>(prop.data[at] | (prop.data[at + 1] << 8));
    };
    const auto u32 = [&](std::size_t at) {
      return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16));
    };
    switch (prop.key) {
      case Key("name"):
        // Text keys use the string that DecodePipl extracted; "?" stands for one it rejected as
        // malformed.
        value = Quoted(p.name.value_or("?"));
        break;
      case Key("catg"):
        value = Quoted(p.category.value_or("?"));
        break;
      case Key("eMNA"):
        value = Quoted(p.match_name.value_or("?"));
        break;
      case Key("8664"):
        value = Quoted(p.entry_point.value_or("?"));
        break;
      default:
        // Other keys are shown by size, from the raw bytes. Version pairs and 'kind' must be
        // tested before the general 4-byte case, which would print them as hex.
        if (prop.data.size() == 4 && (prop.key == Key("ePVR") || prop.key == Key("eSVR"))) {
          value = std::to_string(u16(0)) + "." + std::to_string(u16(2));
        } else if (prop.data.size() == 4 && prop.key == Key("kind")) {
          value = Quoted(FourCCToString(u32(0)), '\'');
        } else if (prop.data.size() == 4) {
          value = Hex(u32(0));
        } else if (prop.data.size() == 2) {
          value = std::to_string(u16(0));
        } else {
          value = std::to_string(prop.data.size()) + " bytes";
        }
    }
    out += head + value + "\n";
  }
  if (check.mismatches.empty()) {
    out += "Consistent with registration and global setup.\n";
  } else {
    out += "Mismatches:\n";
    for (const std::string& m : check.mismatches) out += "  " + m + "\n";
  }
  return out;
}

}  // namespace qb::standin
