// Pictures of report pages. A report page does not hold its pictures: it
// holds a placeholder (a rounded rectangle followed by the picture file's
// name as text), and the page is played through qlPlayPageRecords whenever
// it is printed or shown, which draws the named file stretched into the
// placeholder's box in its place.
//
// Picture files by their extension, without regard to case: ".JPG" and
// ".JPEG" (JPEG, at most 16384 pixels a side), ".BMP" and ".RLE" (bitmaps,
// run-length coded or not), ".WMF" (placeable or plain Windows metafiles),
// ".EMF" (enhanced metafiles) and ".ICO" (icons). Every size, offset and
// count inside a file is checked against the file before it is used: a file
// that does not hold a valid picture is refused, never read past its end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"

enum QL_PICTURE_RESULT : int {
  QL_PICTURE_DRAWN = 0,     // drawn into the box
  QL_PICTURE_NOTHING = 1,   // a missing file, or an extension without a picture kind: nothing drawn
  QL_PICTURE_INVALID = 2,   // the file is not a valid picture of its kind: nothing drawn
};

// The text shown when a placeholder names a file that is not a valid picture.
extern const char* const QL_INVALID_GRAPHIC_TEXT;

// Draws the picture file stretched into `box` (in dc's logical coordinates).
QL_PICTURE_RESULT qlDrawPictureFile(HDC dc, const std::string& fileName, const RECT& box);

// Decodes JPEG bytes into a top-down 24-bit DIB: *info gets the header, *bits
// the rows (each padded to 4 bytes). False for data that is not a JPEG
// picture or one wider or higher than 16384 pixels (or over the drawing
// layer's 16 M pixels).
bool qlDecodeJpeg(const uint8_t* data, size_t size, BITMAPINFOHEADER* info, std::vector<uint8_t>* bits);

// Plays a Windows metafile (with or without its placeable header) into
// `box`: the metafile's window (the placeable bounds, else its own window
// records) is mapped onto the box. The records of pens, brushes, fonts,
// mapping, lines, shapes and text are drawn; other records are skipped.
// False when the stream's header or a record's size does not hold.
bool qlPlayWindowsMetafile(HDC dc, const uint8_t* data, size_t size, const RECT& box);

// Plays a stored page onto dc with its frame mapped onto `rect` (null: the
// frame's own size), drawing the pictures in place of their placeholders. A
// placeholder whose file is not a valid picture shows QL_INVALID_GRAPHIC_TEXT
// in a message box, and the page goes on. False when the page cannot be
// enumerated.
bool qlPlayPageRecords(HDC dc, HENHMETAFILE page, const RECT* rect);
