// Picture files the picture tests make for themselves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A JPEG of the pixels (0xRRGGBB, row after row), at full quality without
// chroma subsampling.
bool qlWriteJpeg(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb);
// A JPEG of CMYK inks (4 bytes a pixel, stored inverted as Adobe's are).
bool qlWriteCmykJpeg(const std::string& path, int width, int height, const std::vector<uint8_t>& inks);
// A 4 x 2 bitmap, run-length coded with 8 bits a pixel: red over blue.
bool qlWriteRle8Bitmap(const std::string& path);
// A placeable Windows metafile of three records (a solid green brush made,
// selected, and a rectangle from 10, 10 to 90, 90 of its 100 x 100 units)
// and the end record.
bool qlWriteWmf(const std::string& path);
bool qlWriteFile(const std::string& path, const std::string& bytes);
std::string qlReadFile(const std::string& path);
