#include "app/window_icon.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

#include <algorithm>
#include <limits>

namespace ndf {

QIcon window_icon(const QString& path) {
    // Twice at most: the small pictures, else (a file that has none) every picture.
    for (const int largest : {LARGEST_WINDOW_ICON, std::numeric_limits<int>::max()}) {
        QIcon icon;
        QImageReader reader(path);
        const int count = std::max(reader.imageCount(), 1);
        for (int i = 0; i < count; ++i) {
            if (i > 0 && !reader.jumpToImage(i)) break;
            const QSize size = reader.size(); // from the file's directory, nothing decoded
            if (size.isValid() && std::max(size.width(), size.height()) > largest) continue;
            const QImage image = reader.read();
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
        }
        if (!icon.isNull()) return icon;
    }
    return {};
}

} // namespace ndf
