ardour {
	["type"]    = "dsp",
	name        = "Quorvel Test Notes",
	category    = "Utility",
	license     = "MIT",
	author      = "Quorvel tests",
	description = [[Plays A4 and then A5 at fixed times of the session, for the plug-in's tests.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

-- Transport position in seconds, MIDI bytes: A4 from 0.5 s to 1.5 s, A5 from 2 s to 3 s.
local events = {
	{ 0.5, { 0x90, 69, 100 } }, { 1.5, { 0x80, 69, 0 } },
	{ 2.0, { 0x90, 81, 100 } }, { 3.0, { 0x80, 81, 0 } },
}
local rate = 48000

function dsp_init (r)
	rate = r
end

function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then return end
	local start = Session:transport_sample ()
	local m = 1
	for _, e in ipairs (events) do
		local at = math.floor (e[1] * rate) - start
		if at >= 0 and at < n_samples then
			midiout[m] = { time = at + 1, data = e[2] }
			m = m + 1
		end
	end
end
