// Least forms of what the database interface takes from modules that are
// built elsewhere. None is needed at present; a module that must link
// before its neighbour lands puts the neighbour's least form here, weak, so
// that the owner's real definition wins at link time.
