def search(
    black: int,
    white: int,
    turn: int,
    depth: int,
    seconds: float,
    nodes: int,
    table_bytes: int,
    interruptible: bool,
) -> tuple[tuple[int, ...], float, int, int, float, bool, bool, bool]: ...
