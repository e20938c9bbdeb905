// A note under a control: symbol and wrapping text, inset 2 at the sides.
NoteLine {
    horizontalPadding: 2
}
