function bytes = unreadBytes(run)
% The bytes of the results file past what clusterNext has read.
  bytes = 0;
  if run.fid < 0
    info = dir(run.resultsFile);
    if numel(info) == 1
      bytes = info.bytes;
    end
    return;
  end
  fseek(run.fid, 0, 'eof');
  bytes = ftell(run.fid) - run.offset;
end
