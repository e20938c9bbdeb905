// A note line of its own in a column: symbol and wrapping text, inset 12 at the sides and 8
// above and below.
NoteLine {
    horizontalPadding: 12
    verticalPadding: 8
}
