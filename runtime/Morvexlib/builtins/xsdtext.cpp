// XML-schema texts of values: fixed forms for times, date-times and truth
// values, and the general conversion with locale-independent settings.
#include <cstdio>
#include <cstring>

#include "mxerror.h"
#include "mxlocale.h"
#include "typegard_load.h"
#include "valconv.h"
#include "vmstate.h"
#include "xsdvalue.h"

namespace {
// The user's date and number settings, replaced by the xsd ones ("-",
// year-month-day, ".") for the life of the record and then put back.
struct XsdSettings {
  // Member initialisers run before the constructor's body, so these three hold the user's settings
  // before the setters below replace them.
  char dateSeparator = localeFormats.dateSeparator;
  int dateFormat = dateGetFormat();
  char decimalSeparator = localeFormats.decimalSeparator;
  XsdSettings() {
    dateSetSeparator('-');
    dateSetFormat(DATE_YMD);
    numSetDecimalSeparator('.');
  }
  ~XsdSettings() {
    dateSetSeparator(dateSeparator);
    dateSetFormat(dateFormat);
    numSetDecimalSeparator(decimalSeparator);
  }
};

void setText(const char* text) { valSetText(text, uint32_t(std::strlen(text))); }

// The date-time library's test of the fields; true when valid.
bool validFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
  // Creates a library object from the fields, tests it and releases it; the answer is kept first
  // because the handle is gone after the release.
  TG_HANDLE_T handle = 0;
  sysTypesCall(vm.currentLine, TG_OP_CREATE, TG_KIND_DATETIME, TG_ARG_T(&handle), year, month, day, hour, minute,
               second);
  int32_t answer = sysTypesCall(vm.currentLine, TG_OP_TEST, TG_KIND_DATETIME, handle);
  sysTypesCall(vm.currentLine, TG_OP_RELEASE, TG_KIND_DATETIME, handle);
  return answer == TG_VALID;
}
}  // namespace

// Reads the slot of valReg that belongs to `type` and leaves the text in the register.
void xsdValueToText(int32_t type) {
  char text[64];
  switch (type) {
    case TYPE_TIME: {
      const TIME_OF_DAY_T& t = valReg.time;
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
      setText(text);
      return;
    }
    case TYPE_DATETIME: {
      const DATETIME_T& d = valReg.datetime;
      // Years are padded to four digits, so 99 gives "0099"; fractions of a second are not
      // written.
      std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                    d.second);
      setText(text);
      return;
    }
    case TYPE_LOGICAL: case TYPE_BOOLEAN: setText(valReg.integer ? "true" : "false"); return;
    default: {
      // Lives until the return, so valConvert runs under the xsd settings and the user's are back
      // for the caller.
      XsdSettings settings;
      valConvert(type, TYPE_STRING);
      return;
    }
  }
}

// `text` may be the register's own text, as when a tree leaf is read. The fixed forms write their
// fields before the check, so a rejected value stays in the register beside the error.
void xsdTextToValue(const char* text, int32_t type) {
  if (!text) text = "";
  switch (type) {
    case TYPE_TIME: {
      // sscanf leaves fields it does not reach untouched, so the zeros serve as defaults: "12:30"
      // gives 12, 30, 0.
      short f[3] = {0, 0, 0};
      std::sscanf(text, "%hd:%hd:%hd", &f[0], &f[1], &f[2]);
      TIME_OF_DAY_T& t = valReg.time;
      t.hour = uint16_t(f[0]);
      t.minute = uint16_t(f[1]);
      t.second = uint16_t(f[2]);
      // The date is just a valid filler, so that the time alone decides the answer.
      if (!validFields(2000, 1, 1, t.hour, t.minute, t.second)) error(XSD_ERR_INVALID_TIME);
      return;
    }
    case TYPE_DATETIME: {
      short f[6] = {0, 0, 0, 0, 0, 0};
      std::sscanf(text, "%hd-%hd-%hdT%hd:%hd:%hd", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
      DATETIME_T& d = valReg.datetime;
      d.year = f[0];
      d.month = uint16_t(f[1]);
      d.day = uint16_t(f[2]);
      d.hour = uint16_t(f[3]);
      d.minute = uint16_t(f[4]);
      d.second = uint16_t(f[5]);
      if (!validFields(d.year, d.month, d.day, d.hour, d.minute, d.second)) error(XSD_ERR_INVALID_TIME);
      return;
    }
    case TYPE_REAL: case TYPE_FLOAT:
      // These have no counterpart here and become 0.0 without an error; the match is
      // case-sensitive.
      if (!std::strcmp(text, "NaN") || !std::strcmp(text, "INF") || !std::strcmp(text, "-INF")) {
        valReg.real = 0.0;
        return;
      }
      break;
    case TYPE_LOGICAL: case TYPE_BOOLEAN:
      // Any other text, "TRUE" and "yes" included, gives 0 without an error.
      valReg.integer = !std::strcmp(text, "true") || !std::strcmp(text, "1");
      return;
    default: break;
  }
  XsdSettings settings;
  // Skipped when the text already is the register's, which would otherwise be copied onto itself.
  if (text != valReg.text) setText(text);
  valConvert(TYPE_STRING, type);
}
