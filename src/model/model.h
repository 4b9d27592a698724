// The model: the ensemble as a tree of modules, and how its rooms stack.
//
// The model is one library in sub-folders ("rooms"); each room's main header
// says what it holds. The rooms stack, and a file includes only headers of its
// own room and of rooms below it, never of a room above:
//
// The rooms, lowest first: catalogue, tables, views, modules, files, ensemble.
//
// - catalogue: one constant record per module type, and the checked record
//   reading every file reader shares (recordio.h).
// - tables: the cells of value tables and the grain curves, which the engine
//   reads and which know no module.
// - views: the interfaces of the windows and views that show modules (the
//   window side installs their factory), pictures, the XY trace.
// - modules: the module tree with the parts a node owns that reach back into
//   it (its instrument, a table module's table, a panel display's view
//   parameters), and what a node asks of the layers above the model
//   (modulehost.h, soundlayer.h, engineside.h).
// - files: the file format of module trees, and the making of modules, which
//   reads the files a user inserts.
// - ensemble: the document, its undo history, MIDI, its own file record and
//   the snapshot files.
//
// Where a lower room needs a service of a higher one, the higher room installs
// it through an interface declared below (IViewFactory, ISoundLayer,
// IModuleEnsemble). The test "ModelRooms.IncludePointDownwards" reads the rooms
// line above and fails on a file that includes a room above its own.
#pragma once
