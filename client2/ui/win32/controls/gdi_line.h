#pragma once

// Lines as the windows' drawings specify them: one pixel wide, from the
// start point toward the end point with the end point itself left out, so
// that a polyline's segments meet without drawing a corner twice and a
// figure's right and bottom edges fall where its coordinates say. In the
// painter's pen colour, without antialiasing. GUI thread only.

#include <QPoint>

#include <initializer_list>

class QPainter;

void gdi_line(QPainter& p, QPoint from, QPoint to);

// Segments through the points in turn.
void gdi_polyline(QPainter& p, std::initializer_list<QPoint> points);
