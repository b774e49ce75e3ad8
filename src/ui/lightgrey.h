#pragma once

#include <QPalette>

class QWidget;

// The designs' background for lists, text boxes and the About picture: red, green and blue 192.
void paintLightGrey(QWidget *control, QPalette::ColorRole role = QPalette::Base);
