// Build-time helper: renders a window picture into a PNG for the desktop's icon theme.
//   iconrender SOURCE.xpm SIZE OUTPUT.png
// SIZE must be a whole multiple of the picture's own size: the picture is blown up by
// repeating pixels, so the larger icons keep the hand-drawn look instead of a blur.

#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: iconrender SOURCE.xpm SIZE OUTPUT.png\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[3]);
    const int size = std::atoi(argv[2]);

    const QImage picture(source);
    if (picture.isNull()) {
        std::fprintf(stderr, "iconrender: cannot read %s\n", argv[1]);
        return 1;
    }
    if (picture.width() != picture.height() || size <= 0 || size % picture.width() != 0) {
        std::fprintf(stderr, "iconrender: %s is %dx%d, which does not scale to %d by whole pixels\n",
                     argv[1], picture.width(), picture.height(), size);
        return 1;
    }
    const QImage icon = picture.convertToFormat(QImage::Format_ARGB32)
                            .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!icon.save(output, "PNG")) {
        std::fprintf(stderr, "iconrender: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
