def test_ffprobe_accepts_the_frames(rig):
    encode = "ffmpeg -v error -f lavfi -i sine=d=1:r=44100 -ac 2 -f adts -".split()
    stream = rig.run("adts-wrap", input=rig.run(*encode, text=False).stdout, text=False).stdout

    fields = "stream=codec_name,profile,sample_rate,channels,nb_read_frames"
    probe = rig.run(
        *f"ffprobe -v error -count_frames -of csv=p=0 -show_entries {fields} -".split(), input=stream, text=False
    )
    assert (probe.stdout.strip(), probe.stderr) == (b"aac,LC,44100,2,45", b"")
