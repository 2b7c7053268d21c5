#pragma once
#include <QImage>
#include <set>

namespace velmarin::test {

// Distinct colours in a picture: a blank or single-colour picture has one or two.
inline std::size_t DistinctColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

}  // namespace velmarin::test
