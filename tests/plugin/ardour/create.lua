-- A session of four MIDI tracks, each the test notes into an instance of the plug-in; a fifth
-- instance is asked for and must be refused without harm.
AudioEngine:set_backend ("JACK", "", "")
assert (create_session (os.getenv ("QV_SESSION"), "quorvel", 48000), "no session")
-- Not the JACK timebase master: the host would ask the server for it while loading the session,
-- beside the threads that connect its ports.
Session:cfg ():set_jack_time_master (false)
local synth = ARDOUR.LuaAPI.new_plugin_info ("Quorvel", ARDOUR.PluginType.LXVST)
assert (not synth:isnil (), "the host does not know the plug-in")

local function add_track (name)
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, synth, nil, nil, 1, name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	return tracks:front ()
end

local function has_synth (track)
	local i = 0
	while true do
		local p = track:nth_processor (i)
		if p:isnil () then return false end
		if p:display_name () == "Quorvel" then return true end
		i = i + 1
	end
end

-- The host connects a new track's outputs on a thread of its own, which talks to the JACK server
-- over the same connection as this script's thread, without a lock between them: a port the script
-- registers meanwhile may reach the server garbled and be refused. So each track waits until its
-- outputs are connected before the script goes on.
local function await_connections (track)
	for _ = 1, 1000 do
		if track:output ():audio (0):connected () and track:output ():audio (1):connected () then
			return
		end
		ARDOUR.LuaAPI.usleep (10000)
	end
	error ("the host did not connect " .. track:name ())
end

for n = 1, 4 do
	local track = add_track ("synth" .. n)
	await_connections (track)
	assert (has_synth (track), "instance " .. n .. " missing")
	local notes = ARDOUR.LuaAPI.new_luaproc (Session, "Quorvel Test Notes")
	assert (not notes:isnil (), "no test notes")
	assert (track:add_processor_by_index (notes, 0, nil, true) == 0)
	-- A quarter of the level, so that four tracks together stay clear of full scale.
	track:gain_control ():set_value (0.25, PBD.GroupControlDisposition.NoGroup)
end

-- The host makes the track all the same, without the instrument.
local fifth = add_track ("fifth")
print ("FIFTH has synth: " .. tostring (fifth ~= nil and not fifth:isnil () and has_synth (fifth)))
Session:save_state ("", false, false, false, false, false)
close_session ()
print ("CREATED")
