ardour {
	["type"]    = "dsp",
	name        = "Vrel Test Signal",
	category    = "Instrument",
	license     = "MIT",
	author      = "Vrel tests",
	description = [[A fixed test signal per channel while the transport rolls, silence otherwise: a swept tone, louder than full scale at its peaks, a function of the transport position only]]
}

function dsp_ioconfig ()
	return { { audio_in = 0, audio_out = -1 } }
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling()
	local start = Session:transport_sample()
	for c = 1, #outs do
		local a = outs[c]:array()
		for s = 1, n_samples do
			if rolling then
				local t = (start + s - 1) / 44100
				a[s] = 1.2 * math.sin(math.pi * t / 0.25) * math.sin(2 * math.pi * (110 * c + 400 * t) * t)
			else
				a[s] = 0
			end
		end
	end
end
